/*
 * Loads libcurl with the dynamic loader and fills a table of function pointers, once per process.
 * load() opens the library, binds the global initialiser and then the table's fields by name, and
 * runs the initialiser; the first step that fails leaves its reason in a string. curl_api() hands
 * out the table only when that string is empty.
 */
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
  if (out == nullptr) why = std::string(kLibrary) + " has no " + name;
  return out != nullptr;
}

// Binds each of `Fields` to the symbol `names` holds at its place, up to the first one
// the library lacks.
template <auto... Fields>
struct FieldList {
  template <size_t N>
  static bool bind_all(void* library, const char* const (&names)[N], CurlApi& api,
                       std::string& why) {
    // The assertion catches a missing or extra name, not two names in the wrong order: dlsym gives
    // untyped addresses, so a swap would compile and bind the wrong function.
    static_assert(sizeof...(Fields) == N);
    size_t i = 0;
    return (bind(library, names[i++], api.*Fields, why) && ...);
  }
};

// The CurlApi fields, and libcurl's names for them in the same order.
using Fields =
    FieldList<&CurlApi::easy_init, &CurlApi::easy_setopt, &CurlApi::easy_perform,
              &CurlApi::easy_getinfo, &CurlApi::easy_strerror, &CurlApi::easy_cleanup,
              &CurlApi::slist_append, &CurlApi::slist_free_all, &CurlApi::url, &CurlApi::url_set,
              &CurlApi::url_get, &CurlApi::url_cleanup, &CurlApi::free_part>;
constexpr const char* kNames[] = {"curl_easy_init",    "curl_easy_setopt",    "curl_easy_perform",
                                  "curl_easy_getinfo", "curl_easy_strerror",  "curl_easy_cleanup",
                                  "curl_slist_append", "curl_slist_free_all", "curl_url",
                                  "curl_url_set",      "curl_url_get",        "curl_url_cleanup",
                                  "curl_free"};

Loaded load() {
  Loaded l;
  void* library = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* error = ::dlerror();
    l.why = error ? error : std::string("cannot load ") + kLibrary;
    return l;
  }
  CURLcode (*global_init)(long) = nullptr;
  if (!bind(library, "curl_global_init", global_init, l.why) ||
      !Fields::bind_all(library, kNames, l.api, l.why)) {
    return l;
  }
  // Must succeed before the table is used. On failure the fields are already bound, so the reason
  // alone keeps the table from being handed out.
  if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) l.why = "libcurl could not start";
  return l;
}

}  // namespace

const CurlApi* curl_api(std::string& why) {
  static std::once_flag once;
  static Loaded loaded;
  // The result of the first call stands, a failure included: later calls return the same reason
  // and do not try to load again.
  std::call_once(once, [] { loaded = load(); });
  why = loaded.why;
  return loaded.why.empty() ? &loaded.api : nullptr;
}

}  // namespace vorn_model_gateway
