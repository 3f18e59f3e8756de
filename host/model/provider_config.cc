/*
 * Turns a JSON file into a ProviderConfig and finds the API key a profile points to. load() picks
 * the path with config_path(), reads the file and gives the text to parse(), which builds the
 * profiles through parse_profile() and parse_model(). Those helpers throw on a wrong shape and
 * parse() turns the exception into an error value, so a file is taken whole or not at all. load()
 * reduces a failure to nullopt, with the reason only in the log. The one shared state is the
 * process-wide set of warnings already given.
 */
#include "host/model/provider_config.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "host/common/fd.h"
#include "host/common/log.h"

namespace model_providers {
namespace {

constexpr const char* kTarget = "model_providers";

using Json = nlohmann::json;

// Reads an optional member of the expected type; a wrong type is a parse error.
template <typename T>
std::optional<T> member(const Json& object, const char* name) {
  // A JSON null counts as absent, so "label": null reads like a missing label. get() throws on a
  // type mismatch, such as a number where a string is wanted, and parse() catches it.
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::nullopt;
  return it->get<T>();
}

ModelDescriptor parse_model(const Json& j) {
  if (!j.is_object()) throw std::runtime_error("a model descriptor is not an object");
  return {member<std::string>(j, "id").value_or(""), member<std::string>(j, "label").value_or(""),
          member<std::string>(j, "revision").value_or("")};
}

ProviderProfile parse_profile(const Json& j) {
  if (!j.is_object()) throw std::runtime_error("a profile is not an object");
  ProviderProfile p;
  p.key = member<std::string>(j, "key").value_or("");
  p.label = member<std::string>(j, "label").value_or("");
  p.endpoint = member<std::string>(j, "endpoint").value_or("");
  p.protocol = member<std::string>(j, "protocol").value_or("messages");
  p.tool_discovery = member<bool>(j, "tool_discovery").value_or(false);
  p.local_analysis = member<bool>(j, "local_analysis").value_or(false);
  p.api_key_env = member<std::string>(j, "api_key_env");
  p.api_key_file = member<std::string>(j, "api_key_file");
  p.selected_model = member<std::string>(j, "selected_model");
  if (auto models = j.find("models"); models != j.end() && !models->is_null()) {
    if (!models->is_array()) throw std::runtime_error("\"models\" is not an array");
    for (const auto& m : *models) p.models.push_back(parse_model(m));
  }
  return p;
}

// Warns about one file's parse error only once per process.
bool first_warning_for(const std::string& path) {
  // Different kinds of warning share this set, so callers put a prefix before the path: "missing
  // /p", "key file /p" and plain "/p" are three entries. A repaired file that breaks again stays
  // silent until the process restarts.
  static std::mutex mutex;
  static std::set<std::string> warned;
  std::lock_guard lock(mutex);
  return warned.insert(path).second;
}

}  // namespace

std::string ModelDescriptor::display_label() const {
  std::string text = label.empty() ? id : label;
  if (!revision.empty()) text += " (" + revision + ")";
  return text;
}

std::string ProviderProfile::display_label() const { return label.empty() ? key : label; }

// The first match wins when ids repeat. The pointer goes into models, so it is good only while the
// profile lives and that vector is unchanged.
const ModelDescriptor* ProviderProfile::selected_descriptor() const {
  if (!selected_model) return nullptr;
  for (const auto& m : models) {
    if (m.id == *selected_model) return &m;
  }
  return nullptr;
}

const ProviderProfile* ProviderConfig::active_profile() const {
  if (!active) return nullptr;
  for (const auto& p : profiles) {
    if (p.key == *active) return &p;
  }
  return nullptr;
}

// One bad profile fails the whole file, even when it is not the active one. Whether "active" names
// an existing profile is not checked here; active_profile() gives null when it does not.
vorn::Result<ProviderConfig> ProviderConfig::parse(std::string_view json_text) {
  try {
    const Json j = Json::parse(json_text);
    if (!j.is_object()) return vorn::Error("the configuration is not a JSON object");
    ProviderConfig config;
    config.active = member<std::string>(j, "active");
    if (auto profiles = j.find("profiles"); profiles != j.end() && !profiles->is_null()) {
      if (!profiles->is_array()) return vorn::Error("\"profiles\" is not an array");
      for (const auto& p : *profiles) config.profiles.push_back(parse_profile(p));
    }
    return config;
  } catch (const std::exception& e) {
    return vorn::Error(e.what());
  }
}

// A variable set to the empty string counts as unset. The path is returned without looking for the
// file, so a missing file does not make the search go on to the next place.
std::optional<std::filesystem::path> ProviderConfig::config_path(const EnvLookup& env) {
  if (auto explicit_path = env("VORN_PROVIDERS"); explicit_path && !explicit_path->empty()) {
    return std::filesystem::path(*explicit_path);
  }
  if (auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
    return std::filesystem::path(*xdg) / "vorn" / "providers.json";
  }
  if (auto home = env("HOME"); home && !home->empty()) {
    return std::filesystem::path(*home) / ".config" / "vorn" / "providers.json";
  }
  return std::nullopt;
}

std::optional<ProviderConfig> ProviderConfig::load(const EnvLookup& env) {
  auto path = config_path(env);
  if (!path) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  if (!in) {
    // No file at a default place: no configuration. A file named outright was meant.
    const auto named = env("VORN_PROVIDERS");
    if (named && !named->empty() && first_warning_for("missing " + path->string())) {
      vorn::log::warn(
          kTarget,
          "the model provider configuration VORN_PROVIDERS names cannot be read; no model is used",
          {{"path", path->string()}, {"error", vorn::os_error_text(errno)}});
    }
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  auto config = parse(text.str());
  if (!config.ok()) {
    if (first_warning_for(path->string())) {
      vorn::log::warn(kTarget, "the model provider configuration does not parse; no model is used",
                      {{"path", path->string()}, {"error", config.error().chain()}});
    }
    return std::nullopt;
  }
  return std::move(*config);
}

// The environment variable wins; when it is unset or empty the key file is tried. Only the file's
// content is trimmed, while the variable's value is returned as it is.
std::optional<std::string> read_api_key(const ProviderProfile& profile, const EnvLookup& env) {
  if (profile.api_key_env && !profile.api_key_env->empty()) {
    auto key = env(profile.api_key_env->c_str());
    if (key && !key->empty()) return key;
  }
  if (!profile.api_key_file || profile.api_key_file->empty()) return std::nullopt;
  const std::string& path = *profile.api_key_file;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // One permission bit for group or others is enough to refuse the file: 0644 & 077 leaves 044,
  // while 0600 & 077 leaves 0. stat() follows symbolic links, so the mode tested is the target's.
  if ((st.st_mode & 077) != 0) {
    // The key is looked up at every availability check; once is enough to say why.
    if (first_warning_for("key file " + path)) {
      vorn::log::warn(kTarget,
                      "the model key file may be read by other users, so it is not used; make it "
                      "mode 0600",
                      {{"path", path}});
    }
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  std::string key((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Strips the line end a text editor may add: "sk-1" followed by CR and LF becomes "sk-1".
  while (!key.empty() && (key.back() == '\n' || key.back() == '\r' || key.back() == ' ')) {
    key.pop_back();
  }
  // A file that could not be opened also leaves the string empty and ends here.
  if (key.empty()) return std::nullopt;
  return key;
}

}  // namespace model_providers
