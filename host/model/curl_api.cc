#include "host/model/curl_api.h"

#include <dlfcn.h>

#include <mutex>
#include <type_traits>

namespace vorn_model_gateway {
namespace {

constexpr char kLibrary[] = "libcurl.so.4";

struct Loaded {
  CurlApi api{};
  std::string why;  // empty when loaded
};

// Stores a resolved symbol in the CurlApi field it belongs to, with that field's type.
template <auto Field>
void store(CurlApi& api, void* symbol) {
  api.*Field = reinterpret_cast<std::remove_reference_t<decltype(api.*Field)>>(symbol);
}

struct Symbol {
  const char* name;
  void (*store)(CurlApi&, void*);
};

constexpr Symbol kSymbols[] = {
    {"curl_easy_init", store<&CurlApi::easy_init>},
    {"curl_easy_setopt", store<&CurlApi::easy_setopt>},
    {"curl_easy_perform", store<&CurlApi::easy_perform>},
    {"curl_easy_getinfo", store<&CurlApi::easy_getinfo>},
    {"curl_easy_strerror", store<&CurlApi::easy_strerror>},
    {"curl_easy_cleanup", store<&CurlApi::easy_cleanup>},
    {"curl_slist_append", store<&CurlApi::slist_append>},
    {"curl_slist_free_all", store<&CurlApi::slist_free_all>},
    {"curl_url", store<&CurlApi::url>},
    {"curl_url_set", store<&CurlApi::url_set>},
    {"curl_url_get", store<&CurlApi::url_get>},
    {"curl_url_cleanup", store<&CurlApi::url_cleanup>},
    {"curl_free", store<&CurlApi::free_part>},
};

Loaded load() {
  Loaded l;
  void* library = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* error = ::dlerror();
    l.why = error ? error : std::string("cannot load ") + kLibrary;
    return l;
  }
  auto global_init = reinterpret_cast<CURLcode (*)(long)>(::dlsym(library, "curl_global_init"));
  if (global_init == nullptr) {
    l.why = std::string(kLibrary) + " has no curl_global_init";
    return l;
  }
  for (const Symbol& symbol : kSymbols) {
    void* found = ::dlsym(library, symbol.name);
    if (found == nullptr) {
      l.why = std::string(kLibrary) + " has no " + symbol.name;
      return l;
    }
    symbol.store(l.api, found);
  }
  if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) l.why = "libcurl could not start";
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
