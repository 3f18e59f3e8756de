// One HTTP POST to a model provider, behind a small interface so the gateway's
// retry and error rules can be tested without a network.
//
// The transport sends exactly what it is given and reports what came back; it never
// logs, because the headers carry the provider's key. The libcurl transport keeps TLS
// verification on, honours the standard proxy variables and follows no redirects.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vorn_model_gateway {

struct HttpRequest {
  std::string url;
  std::vector<std::string> headers;  // "name: value"
  std::string body;
  std::chrono::milliseconds timeout{0};  // the whole exchange, connecting included
  size_t max_response_bytes = 0;         // a longer body ends the exchange as kTooLarge
};

struct HttpResponse {
  enum class Failure {
    kNone,      // an answer came: `status` and `body` hold it
    kRefused,   // the connection was refused (nothing listens there)
    kTimedOut,  // the timeout passed before the answer was complete
    kTooLarge,  // the body passed max_response_bytes
    kOther,     // anything else; `detail` says what
  };
  Failure failure = Failure::kNone;
  long status = 0;
  std::string body;
  std::string detail;  // the transport's description of a failure
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  virtual HttpResponse post(const HttpRequest& request) = 0;
};

// The libcurl transport: http and https only.
std::unique_ptr<HttpTransport> curl_transport();

}  // namespace vorn_model_gateway
