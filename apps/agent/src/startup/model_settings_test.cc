/*
 * Checks model_provider_from() on a parsed JSON configuration that is then edited in place, so the
 * refusals start from a setup that was just accepted.
 */
#include "apps/agent/src/startup/model_settings.h"

#include <gtest/gtest.h>

namespace vorn_agent {
namespace {

TEST(ModelProviderFrom, NeedsASelectedModelAmongTheDescriptors) {
  auto config = model_providers::ProviderConfig::parse(
      R"({"active":"k","profiles":[{"key":"k","label":"K","selected_model":"m",
          "tool_discovery":true,"models":[{"id":"m","label":"M"}]}]})");
  auto provider = model_provider_from(*config);
  ASSERT_TRUE(provider.has_value());
  EXPECT_EQ(provider->profile_label, "K");
  EXPECT_EQ(provider->model, "m");
  EXPECT_TRUE(provider->tool_discovery);
  // M is the label of model m, so this also shows that labels are not matched.
  config->profiles[0].selected_model = "M";  // ids compare exactly
  EXPECT_FALSE(model_provider_from(*config).has_value());
  config->active = "other";
  EXPECT_FALSE(model_provider_from(*config).has_value());
}

}  // namespace
}  // namespace vorn_agent
