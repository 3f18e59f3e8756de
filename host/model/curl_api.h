// libcurl, loaded on first use: a program that never reaches a model provider maps
// neither libcurl nor the TLS, protocol and name libraries it brings (about a third of
// an idle agent's resident memory). The functions are those of the system's libcurl 4.
#pragma once

#include <curl/curl.h>

#include <string>

namespace vorn_model_gateway {

struct CurlApi {
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  const char* (*easy_strerror)(CURLcode);
  void (*easy_cleanup)(CURL*);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  CURLU* (*url)();
  CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int);
  CURLUcode (*url_get)(const CURLU*, CURLUPart, char**, unsigned int);
  void (*url_cleanup)(CURLU*);
  void (*free_part)(void*);  // curl_free
};

// The loaded and initialised library, or null with `why` set (the loader's message).
// Thread-safe; the library stays loaded for the life of the process.
const CurlApi* curl_api(std::string& why);

}  // namespace vorn_model_gateway
