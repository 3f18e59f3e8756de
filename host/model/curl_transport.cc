/*
 * Sends one HTTP POST through libcurl and turns the outcome into an HttpResponse. Each post()
 * makes its own easy handle and header list and frees both after the transfer, so calls share only
 * the loaded library. While the transfer runs, libcurl passes body bytes to write_body(), which
 * appends them to the response until the cap would be passed. An HTTP error status sets no failure
 * here; the caller judges it.
 */
#include <algorithm>
#include <string>

#include "host/model/curl_api.h"
#include "host/model/http.h"

namespace vorn_model_gateway {
namespace {

struct Sink {
  std::string* body;
  size_t cap;
  bool too_large = false;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  // The check comes before the append, so the body never exceeds cap: with a cap of 1024 and 1000
  // bytes held, a chunk of 24 fits and one of 25 is dropped whole.
  if (sink->body->size() + n > sink->cap) {
    sink->too_large = true;
    return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
  }
  sink->body->append(data, n);
  return n;
}

class CurlTransport final : public HttpTransport {
 public:
  HttpResponse post(const HttpRequest& request) override {
    HttpResponse response;
    std::string why;
    const CurlApi* api = curl_api(why);
    CURL* curl = api ? api->easy_init() : nullptr;
    if (curl == nullptr) {
      response.failure = HttpResponse::Failure::kOther;
      response.detail = api ? "libcurl could not start" : why;
      return response;
    }
    curl_slist* headers = nullptr;
    for (const auto& h : request.headers) headers = api->slist_append(headers, h.c_str());
    Sink sink{&response.body, request.max_response_bytes};
    char error[CURL_ERROR_SIZE] = {0};
    // libcurl reads a timeout of 0 as no limit, so anything below 1 ms is raised to 1.
    const long timeout_ms = std::max<long>(1, static_cast<long>(request.timeout.count()));

    api->easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    api->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    api->easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    api->easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl does not copy the body, so it must stay unchanged until easy_perform returns. The
    // explicit size lets it hold zero bytes.
    api->easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    api->easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    api->easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
    api->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
    api->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    api->easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    api->easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // A redirect is not followed, so the headers, which may hold a key, are not sent on to another
    // host; the 3xx comes back as the status.
    api->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    api->easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
    api->easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    api->easy_setopt(curl, CURLOPT_ERRORBUFFER, error);

    const CURLcode code = api->easy_perform(curl);
    api->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    // Tested before the code, because the stopped write is reported as CURLE_WRITE_ERROR and would
    // otherwise count as kOther.
    if (sink.too_large) {
      response.failure = HttpResponse::Failure::kTooLarge;
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
      response.failure = HttpResponse::Failure::kTimedOut;
    } else if (code == CURLE_COULDNT_CONNECT) {
      response.failure = HttpResponse::Failure::kRefused;
    } else if (code != CURLE_OK) {
      response.failure = HttpResponse::Failure::kOther;
    }
    if (code != CURLE_OK) response.detail = error[0] != 0 ? error : api->easy_strerror(code);
    api->slist_free_all(headers);
    api->easy_cleanup(curl);
    return response;
  }
};

}  // namespace

std::unique_ptr<HttpTransport> curl_transport() { return std::make_unique<CurlTransport>(); }

}  // namespace vorn_model_gateway
