/*
 * Exercises the decoder registry through a prepared registry that handles one test type. One test
 * covers a successful decode and its two ordinary failures, the other covers a duplicate
 * registration and a decoder that returns nothing.
 */
#include "host/actions/registry.h"

#include <gtest/gtest.h>

#include "host/actions/test_support.h"

namespace vorn_actions::registry {
namespace {

TEST(ActionRegistry, DecodesRegisteredTypesAndExplainsWhatItCannot) {
  ActionRegistry registry = testing::put_registry();
  EXPECT_TRUE(registry.handles("test.action"));

  auto action = registry.decode({"test.action", R"({"key":"k","value":"v"})"});
  ASSERT_TRUE(action.ok());
  EXPECT_EQ((*action)->debug(), "Put(k)");
  EXPECT_FALSE((*action)->needs_application());

  // No decoder is found for this type, so the payload is not read and the error comes from the
  // registry.
  auto unknown = registry.decode({"chat.action", "{}"});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message(), "no application here decodes `chat.action` actions");

  // Here the type is known, and the decoder's own error passes through decode unchanged.
  auto bad = registry.decode({"test.action", "{not json"});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(),
            "the test.action payload does not decode: expected an object with a key");
}

TEST(ActionRegistry, RefusesASecondDecoderForOneTypeAndADecoderThatYieldsNothing) {
  ActionRegistry registry = testing::put_registry();
  // The type check comes before the function is stored, so this decoder is never called.
  auto again = registry.add("test.action", [](std::string_view) {
    return vorn::Result<std::unique_ptr<AppliableAction>>(std::unique_ptr<AppliableAction>());
  });
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message(), "operation type `test.action` already has a decoder");

  ASSERT_TRUE(registry
                  .add("null.action",
                       [](std::string_view) {
                         // A successful result holding a null pointer is accepted at registration,
                         // since add cannot see what a decoder will return; decode reports it.
                         return vorn::Result<std::unique_ptr<AppliableAction>>(
                             std::unique_ptr<AppliableAction>());
                       })
                  .ok());
  auto nothing = registry.decode({"null.action", "{}"});
  ASSERT_FALSE(nothing.ok());
  EXPECT_EQ(nothing.error().message(),
            "the null.action payload does not decode: the decoder produced no action");
}

}  // namespace
}  // namespace vorn_actions::registry
