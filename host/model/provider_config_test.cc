/*
 * Checks how provider configuration is found, parsed and logged, and when the gateway calls it
 * available. The fixture works in a temporary directory named after the process id, feeds
 * variables from a map instead of the real environment and captures the log in a string. Tests
 * write files there, call load() or parse() and read the captured log for what was said and how
 * often. Warnings are given once per process and path, so tests that share a path must look for
 * different kinds of warning.
 */
#include "host/model/provider_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "host/common/log.h"
#include "host/model/gateway.h"

namespace model_providers {
namespace {

namespace fs = std::filesystem;

// A complete configuration; the availability cases each remove or alter one piece of this text.
constexpr const char* kGood = R"({ "active": "main",
  "profiles": [ { "key": "main", "label": "Main provider",
      "endpoint": "https://api.example.test", "protocol": "messages",
      "tool_discovery": true, "local_analysis": false,
      "api_key_env": "VORN_MODEL_KEY", "selected_model": "model-x",
      "models": [ { "id": "model-x", "label": "Model X", "revision": "" } ] } ] })";

class ProviderConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vorn-providers-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    env_["VORN_PROVIDERS"] = (dir_ / "providers.json").string();
    vorn::log::install(vorn::log::Filter::info(), &log_);
  }
  void TearDown() override {
    vorn::log::uninstall();
    fs::remove_all(dir_);
  }
  // chmod runs after the temporary stream has closed. It is needed because rewriting an existing
  // file keeps its old mode, and the umask would limit a new one.
  void write(const fs::path& path, const std::string& text, mode_t mode = 0600) {
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
  }
  // The map is read at each lookup, so a change to env_ after this call is still seen. The
  // returned function must not outlive the fixture.
  EnvLookup env() {
    return [this](const char* name) -> std::optional<std::string> {
      auto it = env_.find(name);
      if (it == env_.end()) return std::nullopt;
      return it->second;
    };
  }
  // A parse failure also gives false, so an edited text has to stay valid JSON for a case to test
  // what its name says.
  bool available(const std::string& text) {
    auto config = ProviderConfig::parse(text);
    return config.ok() && vorn_model_gateway::available(*config, env());
  }

  fs::path dir_;
  std::map<std::string, std::string> env_;
  std::ostringstream log_;
};

TEST_F(ProviderConfigTest, MissingFileIsNoConfigurationWithAWarningOnlyWhenNamed) {
  // A file VORN_PROVIDERS names was meant to be there: one warning with its path and why.
  EXPECT_FALSE(ProviderConfig::load(env()).has_value());
  EXPECT_FALSE(ProviderConfig::load(env()).has_value());
  const std::string log = log_.str();
  EXPECT_NE(log.find("WARN"), std::string::npos);
  // Equal first and last positions mean WARN occurs exactly once, though load() ran twice.
  EXPECT_EQ(log.find("WARN"), log.rfind("WARN"));
  EXPECT_NE(log.find("path=" + (dir_ / "providers.json").string()), std::string::npos);
  EXPECT_NE(log.find("No such file or directory"), std::string::npos);

  // None at the default places is simply no configuration.
  log_.str("");
  env_.erase("VORN_PROVIDERS");
  // No vorn/providers.json exists under this directory, so the default place is empty.
  env_["XDG_CONFIG_HOME"] = dir_.string();
  EXPECT_FALSE(ProviderConfig::load(env()).has_value());
  EXPECT_EQ(log_.str(), "");
}

TEST_F(ProviderConfigTest, MalformedFileWarnsOnceWithPathAndNeverTheKey) {
  env_["VORN_MODEL_KEY"] = "sk-very-secret";
  // Well-formed JSON with a number where "key" needs a string, so the failure comes from the type
  // check and not from the syntax.
  write(dir_ / "providers.json", R"({ "active": "main", "profiles": [ { "key": 3 } ] })");
  EXPECT_FALSE(ProviderConfig::load(env()).has_value());
  EXPECT_FALSE(ProviderConfig::load(env()).has_value());
  const std::string log = log_.str();
  EXPECT_NE(log.find("WARN"), std::string::npos);
  EXPECT_NE(log.find((dir_ / "providers.json").string()), std::string::npos);
  EXPECT_EQ(log.find("WARN"), log.rfind("WARN"));  // once
  EXPECT_EQ(log.find("sk-very-secret"), std::string::npos);
}

TEST_F(ProviderConfigTest, LoadsTheActiveProfile) {
  write(dir_ / "providers.json", kGood);
  auto config = ProviderConfig::load(env());
  ASSERT_TRUE(config.has_value());
  const ProviderProfile* active = config->active_profile();
  ASSERT_NE(active, nullptr);
  EXPECT_EQ(active->display_label(), "Main provider");
  EXPECT_TRUE(active->tool_discovery);
  ASSERT_NE(active->selected_descriptor(), nullptr);
  EXPECT_EQ(active->selected_descriptor()->display_label(), "Model X");
  // With no label the id stands in, and the revision still follows it.
  EXPECT_EQ((ModelDescriptor{"m", "", "r1"}.display_label()), "m (r1)");
  ProviderProfile unlabelled;
  unlabelled.key = "k";
  EXPECT_EQ(unlabelled.display_label(), "k");
}

TEST_F(ProviderConfigTest, ConfigPathPrecedence) {
  // Both defaults are set at first so that the order is tested and not just the paths:
  // XDG_CONFIG_HOME beats HOME, and later VORN_PROVIDERS beats HOME.
  std::map<std::string, std::string> vars = {{"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}};
  auto lookup = [&](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    return it == vars.end() ? std::nullopt : std::optional(it->second);
  };
  EXPECT_EQ(*ProviderConfig::config_path(lookup), fs::path("/x/vorn/providers.json"));
  vars.erase("XDG_CONFIG_HOME");
  EXPECT_EQ(*ProviderConfig::config_path(lookup), fs::path("/h/.config/vorn/providers.json"));
  vars["VORN_PROVIDERS"] = "/p.json";
  EXPECT_EQ(*ProviderConfig::config_path(lookup), fs::path("/p.json"));
}

TEST_F(ProviderConfigTest, AvailableNeedsACompleteActiveProfileAndItsKey) {
  env_["VORN_MODEL_KEY"] = "sk-1";
  auto with = [](std::string text, const std::string& from, const std::string& to) {
    // When `from` is not in the text, find() gives npos and replace() throws, so a case that no
    // longer matches kGood fails instead of testing an unchanged text.
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  EXPECT_TRUE(available(kGood));
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"no active profile", with(kGood, R"("active": "main",)", "")},
      {"active names no profile", with(kGood, R"("active": "main")", R"("active": "other")")},
      {"selected model not among descriptors",
       with(kGood, R"("selected_model": "model-x")", R"("selected_model": "model-y")")},
      {"no selected model", with(kGood, R"("selected_model": "model-x",)", "")},
      {"no endpoint", with(kGood, R"("endpoint": "https://api.example.test",)", "")},
      {"key variable unset", with(kGood, "VORN_MODEL_KEY", "OTHER_KEY")},
  };
  for (const auto& c : cases) EXPECT_FALSE(available(c.text)) << c.name;
}

TEST_F(ProviderConfigTest, KeyFileMustBePrivate) {
  const fs::path key = dir_ / "key";
  const std::string profile =
      R"({"active":"k","profiles":[{"key":"k","endpoint":"https://e","selected_model":"m",
          "models":[{"id":"m"}],"api_key_file":")" +
      key.string() + R"("}]})";
  // The trailing newline must be gone from the key read below.
  write(key, "sk-from-file\n", 0600);
  EXPECT_TRUE(available(profile));
  auto config = ProviderConfig::parse(profile);
  EXPECT_EQ(*read_api_key(*config->active_profile(), env()), "sk-from-file");

  // The same file, now readable by group and others. Both checks must refuse it, with one warning
  // between them.
  write(key, "sk-from-file\n", 0644);
  EXPECT_FALSE(available(profile));
  EXPECT_FALSE(available(profile));
  const std::string log = log_.str();
  EXPECT_NE(log.find("mode 0600"), std::string::npos);
  EXPECT_EQ(log.find("mode 0600"), log.rfind("mode 0600"));  // once
  EXPECT_EQ(log_.str().find("sk-from-file"), std::string::npos);
}

}  // namespace
}  // namespace model_providers
