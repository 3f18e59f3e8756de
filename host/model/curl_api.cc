#include "host/model/curl_api.h"

#include <dlfcn.h>

#include <mutex>

namespace vorn_model_gateway {
namespace {

constexpr char kLibrary[] = "libcurl.so.4";

struct Loaded {
  CurlApi api{};
  std::string why;  // empty when loaded
};

template <typename F>
bool bind(void* library, const char* name, F& out, std::string& why) {
  out = reinterpret_cast<F>(::dlsym(library, name));
  if (out == nullptr && why.empty()) why = std::string(kLibrary) + " has no " + name;
  return out != nullptr;
}

Loaded load() {
  Loaded l;
  void* library = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* error = ::dlerror();
    l.why = error ? error : std::string("cannot load ") + kLibrary;
    return l;
  }
  CURLcode (*global_init)(long) = nullptr;
  CurlApi& a = l.api;
  bind(library, "curl_global_init", global_init, l.why);
  bind(library, "curl_easy_init", a.easy_init, l.why);
  bind(library, "curl_easy_setopt", a.easy_setopt, l.why);
  bind(library, "curl_easy_perform", a.easy_perform, l.why);
  bind(library, "curl_easy_getinfo", a.easy_getinfo, l.why);
  bind(library, "curl_easy_strerror", a.easy_strerror, l.why);
  bind(library, "curl_easy_cleanup", a.easy_cleanup, l.why);
  bind(library, "curl_slist_append", a.slist_append, l.why);
  bind(library, "curl_slist_free_all", a.slist_free_all, l.why);
  bind(library, "curl_url", a.url, l.why);
  bind(library, "curl_url_set", a.url_set, l.why);
  bind(library, "curl_url_get", a.url_get, l.why);
  bind(library, "curl_url_cleanup", a.url_cleanup, l.why);
  bind(library, "curl_free", a.free_part, l.why);
  if (l.why.empty() && global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    l.why = "libcurl could not start";
  }
  return l;
}

}  // namespace

const CurlApi* curl_api(std::string& why) {
  static std::once_flag once;
  static Loaded loaded;
  std::call_once(once, [] { loaded = load(); });
  why = loaded.why;
  return loaded.why.empty() ? &loaded.api : nullptr;
}

}  // namespace vorn_model_gateway
