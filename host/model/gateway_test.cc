/*
 * Tests the gateway against a scripted transport on a fake clock, and the libcurl transport
 * against a local HTTP server. In the fixture, call() runs plan() with a fixed key and a jitter of
 * 0.5, which makes the pauses exactly 100, 200 and 400 ms. ScriptedHttp records each request and
 * moves the clock by the answer's duration, and the backoff moves it too, so elapsed times can be
 * compared exactly without waiting. The fixture also captures the log, where tests look for the
 * exchange line and check that the key is absent.
 */
#include "host/model/gateway.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <deque>
#include <sstream>
#include <thread>

#include "host/common/log.h"

namespace vorn_model_gateway {
namespace {

using std::chrono::milliseconds;

constexpr char kKey[] = "sk-test-3f9a1c";

// One active profile, "main", complete enough to pass plan()'s checks. The endpoint is spliced
// into the JSON unescaped, so it must hold no quote or backslash.
model_providers::ProviderConfig config_for(const std::string& endpoint) {
  auto config = model_providers::ProviderConfig::parse(R"({"active":"main","profiles":[
      {"key":"main","endpoint":")" + endpoint + R"(","protocol":"messages",
       "api_key_env":"VORN_MODEL_KEY","selected_model":"m","models":[{"id":"m"}]}]})");
  return *config;
}

// The lookup holds its own copy of the key, because it outlives the argument; any other variable
// reads as unset.
model_providers::EnvLookup env_with(std::string key) {
  return [key](const char* name) -> std::optional<std::string> {
    if (std::string(name) == "VORN_MODEL_KEY") return key;
    return std::nullopt;
  };
}

// Answers from a script; each answer takes its time on the fake clock, and one that
// takes longer than the request's timeout ends as a timeout at that timeout.
class ScriptedHttp final : public HttpTransport {
 public:
  struct Answer {
    HttpResponse response;
    milliseconds takes{10};
  };
  explicit ScriptedHttp(vorn::FakeClock& clock) : clock_(clock) {}

  HttpResponse post(const HttpRequest& request) override {
    requests.push_back(request);
    // Scripted answers are used up in order; once they run out, repeat answers each further
    // request.
    Answer a = answers.empty() ? repeat : answers.front();
    if (!answers.empty()) answers.pop_front();
    // A tie counts as a timeout, and the clock then stands exactly at the request's timeout.
    if (a.takes >= request.timeout) {
      clock_.advance(request.timeout);
      return HttpResponse{HttpResponse::Failure::kTimedOut, 0, "", "Operation timed out"};
    }
    clock_.advance(a.takes);
    return a.response;
  }

  std::deque<Answer> answers;
  // By default an unscripted request takes 1000 seconds, longer than the budgets given to call(),
  // and so times out.
  Answer repeat{{HttpResponse::Failure::kTimedOut, 0, "", ""}, milliseconds(1'000'000)};
  std::vector<HttpRequest> requests;

 private:
  vorn::FakeClock& clock_;
};

HttpResponse status(long code, std::string body = "") {
  return HttpResponse{HttpResponse::Failure::kNone, code, std::move(body), ""};
}

class GatewayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vorn::log::install(*vorn::log::Filter::parse("trace"), &log_));
  }
  // The log was given the address of log_, so it must be taken down before the fixture's stream is
  // destroyed.
  void TearDown() override { vorn::log::uninstall(); }

  PlanResult call(uint64_t budget_ms, const std::string& endpoint = "https://api.example.test/") {
    // Taken anew for each call, so elapsed_ms() covers only the latest one although the clock runs
    // on through the test.
    start_ = clock_.now();
    return plan("{\"model\":\"m\"}", "main", "m", "messages",
                vorn::Duration::from_millis(budget_ms), config_for(endpoint), env_with(kKey),
                GatewayIo{http_, clock_, [] { return 0.5; }});
  }
  int64_t elapsed_ms() const {
    return std::chrono::duration_cast<milliseconds>(clock_.now() - start_).count();
  }
  static std::string error_text(const PlanResult& r) {
    auto* e = std::get_if<ClientError>(&r);
    return e ? e->display() : "(a body: " + std::get<std::string>(r) + ")";
  }

  vorn::FakeClock clock_;
  vorn::Clock::Instant start_;
  ScriptedHttp http_{clock_};
  std::ostringstream log_;
};

TEST_F(GatewayTest, PostsTheRequestWithTheKeyOnlyInItsHeader) {
  http_.answers = {{status(200, R"({"usage":{"input_tokens":12,"output_tokens":3}})")}};
  auto r = call(9000);
  ASSERT_TRUE(std::holds_alternative<std::string>(r)) << error_text(r);
  ASSERT_EQ(http_.requests.size(), 1u);
  const HttpRequest& sent = http_.requests[0];
  // The endpoint given ends in a slash, which must not be doubled.
  EXPECT_EQ(sent.url, "https://api.example.test/v1/messages");
  EXPECT_EQ(sent.headers, (std::vector<std::string>{"content-type: application/json",
                                                    std::string("x-api-key: ") + kKey,
                                                    "anthropic-version: 2023-06-01"}));
  EXPECT_EQ(sent.body, "{\"model\":\"m\"}");
  EXPECT_EQ(sent.timeout, milliseconds(9000));
  EXPECT_EQ(sent.max_response_bytes, kMaxResponseBytes);
  // The 10 ms are the default duration of a scripted answer.
  EXPECT_NE(log_.str().find("DEBUG vorn_model_gateway: model call model=m attempt=1 status=200 "
                            "duration_ms=10 input_tokens=12 output_tokens=3"),
            std::string::npos)
      << log_.str();
  EXPECT_EQ(log_.str().find(kKey), std::string::npos);
}

TEST_F(GatewayTest, RepeatsAnOverloadedOrRefusedRequestAfterABackoff) {
  http_.answers = {{status(529)},
                   {HttpResponse{HttpResponse::Failure::kRefused, 0, "", "Connection refused"}},
                   {status(503)},
                   {status(200, "{}")}};
  auto r = call(9000);
  ASSERT_TRUE(std::holds_alternative<std::string>(r)) << error_text(r);
  EXPECT_EQ(http_.requests.size(), 4u);
  // Four exchanges of 10 ms and three unscaled pauses make 740 ms.
  EXPECT_EQ(elapsed_ms(), 4 * 10 + 100 + 200 + 400);
  // Each exchange asks only for what is left of the budget.
  EXPECT_EQ(http_.requests[1].timeout, milliseconds(9000 - 10 - 100));
}

TEST_F(GatewayTest, NeverRetriesPastTheBudgetNorForever) {
  // Set through repeat and not answers, so the provider never recovers and only the limit on tries
  // ends the first call.
  http_.repeat = {status(529, R"({"type":"error","error":{"type":"overloaded_error",
                                  "message":"Overloaded"}})")};
  auto r = call(9000);
  EXPECT_EQ(error_text(r), "the provider answered HTTP 529: Overloaded (overloaded_error)");
  EXPECT_EQ(std::get<ClientError>(r).status, 529);
  EXPECT_EQ(http_.requests.size(), 4u);  // the first try and three repeats

  http_.requests.clear();
  call(250);  // 10 + 100 + 10 = 120; the next pause (200) would end past 250
  EXPECT_EQ(http_.requests.size(), 2u);
  EXPECT_LE(elapsed_ms(), 250);
}

TEST_F(GatewayTest, ASilentProviderTimesOutAtTheBudget) {
  auto r = call(1500);
  EXPECT_EQ(error_text(r), "the call timed out");
  // The first request gets the whole budget as its timeout, so one silent answer uses it up and no
  // repeat follows.
  EXPECT_EQ(elapsed_ms(), 1500);
  // With no budget, send() stops before the first request.
  EXPECT_EQ(error_text(call(0)), "the call timed out");
}

TEST_F(GatewayTest, AnEnormousBudgetIsStillABudget) {
  http_.answers = {{status(200, "{}")}};
  // The huge duration must be cut to a year before it is added to the clock, and the timeout
  // passed on shows the cut. The null jitter is never called, since the first answer succeeds.
  auto r = plan("{}", "main", "m", "messages", vorn::Duration{UINT64_MAX / 1000, 0},
                config_for("https://a.test"), env_with(kKey), GatewayIo{http_, clock_, nullptr});
  EXPECT_TRUE(std::holds_alternative<std::string>(r)) << error_text(r);
  ASSERT_EQ(http_.requests.size(), 1u);
  EXPECT_EQ(http_.requests[0].timeout, std::chrono::hours(24 * 365));
}

TEST_F(GatewayTest, ARefusalCarriesTheStatusAndTheProvidersMessageButNeverTheKey) {
  // The cases cover error objects with and without a type, a body that is not JSON, an error that
  // is no object, and two transport failures. None of them may be repeated, so each expects
  // exactly one request.
  struct Case {
    HttpResponse response;
    std::string text;
  } cases[] = {
      {status(401, R"({"type":"error","error":{"type":"authentication_error",
                      "message":"invalid x-api-key"}})"),
       "the provider answered HTTP 401: invalid x-api-key (authentication_error)"},
      {status(400, std::string(R"({"type":"error","error":{"message":"bad key )") + kKey + "\"}}"),
       "the provider answered HTTP 400: bad key [redacted]"},
      {status(502, "<html>Bad gateway</html>"), "the provider answered HTTP 502"},
      {status(404, R"({"error":"not found"})"), "the provider answered HTTP 404"},
      {HttpResponse{HttpResponse::Failure::kTooLarge, 200, "", ""},
       "the response was longer than 4194304 bytes"},
      {HttpResponse{HttpResponse::Failure::kOther, 0, "", "Could not resolve host: x"},
       "the provider could not be reached: Could not resolve host: x"},
  };
  for (const Case& c : cases) {
    http_.requests.clear();
    http_.answers = {{c.response}};
    EXPECT_EQ(error_text(call(9000)), c.text);
    EXPECT_EQ(http_.requests.size(), 1u) << c.text;
  }
  EXPECT_EQ(log_.str().find(kKey), std::string::npos);
}

TEST_F(GatewayTest, RefusesEndpointsAndKeysThatWouldLeakTheKey) {
  // In the case with an @, the loopback address is only user information and the real host follows
  // it, so plain http must be refused. A refused endpoint must lead to no request at all.
  struct Case {
    std::string endpoint;
    std::string text;  // empty: the request is sent
  } cases[] = {
      {"http://127.0.0.1:8080", ""},
      {"http://localhost:1/", ""},
      {"http://[::1]:9", ""},
      {"http://api.example.test",
       "the provider endpoint must be an https URL (plain http only to this machine)"},
      {"http://127.0.0.1@api.example.test",
       "the provider endpoint must be an https URL (plain http only to this machine)"},
      {"ftp://api.example.test",
       "the provider endpoint must be an https URL (plain http only to this machine)"},
      {"not a url", "the provider endpoint is not a URL"},
  };
  for (const Case& c : cases) {
    http_.requests.clear();
    http_.answers = {{status(200, "{}")}};
    auto r = call(9000, c.endpoint);
    // An accepted case compares two empty strings here; the request count below is what checks it.
    EXPECT_EQ(c.text.empty() ? "" : error_text(r), c.text) << c.endpoint;
    EXPECT_EQ(http_.requests.size(), c.text.empty() ? 1u : 0u) << c.endpoint;
  }

  // The line break in this key would add a second header to the request.
  auto r = plan("{}", "main", "m", "messages", vorn::Duration::from_millis(9000),
                config_for("https://a.test"), env_with("sk\r\nx-evil: 1"),
                GatewayIo{http_, clock_, nullptr});
  EXPECT_EQ(error_text(r), "the provider's API key holds characters a header cannot carry");
  EXPECT_EQ(error_text(plan("{}", "other", "m", "messages", vorn::Duration::from_millis(9000),
                            config_for("https://a.test"), env_with(kKey),
                            GatewayIo{http_, clock_, nullptr})),
            "no provider profile is called \"other\"");
}

// libcurl against a loopback server: what actually travels.
TEST(CurlTransport, SendsHeadersAndBodyAndCapsTheAnswer) {
  httplib::Server server;
  std::string seen_key, seen_version, seen_type, seen_body;
  server.Post("/v1/messages", [&](const httplib::Request& req, httplib::Response& res) {
    seen_key = req.get_header_value("x-api-key");
    seen_version = req.get_header_value("anthropic-version");
    seen_type = req.get_header_value("content-type");
    seen_body = req.body;
    // A body of "big" asks for 64 KiB, past the 1024 bytes the request allows.
    res.set_content(req.body == "big" ? std::string(64 * 1024, 'x') : "{\"ok\":1}",
                    "application/json");
  });
  server.Post("/slow/v1/messages", [&](const httplib::Request&, httplib::Response& res) {
    // Longer than the 200 ms timeout set for this path below, so the client gives up first.
    std::this_thread::sleep_for(milliseconds(1500));
    res.set_content("{}", "application/json");
  });
  // The system picks the port, so the test does not depend on a fixed one being free.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(milliseconds(5));

  auto http = curl_transport();
  HttpRequest request{
      "http://127.0.0.1:" + std::to_string(port) + "/v1/messages",
      {"content-type: application/json", "x-api-key: k1", "anthropic-version: 2023-06-01"},
      "{\"a\":1}",
      milliseconds(5000),
      1024};
  HttpResponse ok = http->post(request);
  EXPECT_EQ(ok.failure, HttpResponse::Failure::kNone) << ok.detail;
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "{\"ok\":1}");
  EXPECT_EQ(seen_key, "k1");
  EXPECT_EQ(seen_version, "2023-06-01");
  EXPECT_EQ(seen_type, "application/json");
  EXPECT_EQ(seen_body, "{\"a\":1}");

  request.body = "big";
  EXPECT_EQ(http->post(request).failure, HttpResponse::Failure::kTooLarge);

  request.url = "http://127.0.0.1:" + std::to_string(port) + "/slow/v1/messages";
  request.timeout = milliseconds(200);
  EXPECT_EQ(http->post(request).failure, HttpResponse::Failure::kTimedOut);

  // Makes listen_after_bind() return, without which the join would wait forever, and closes the
  // port for the refusal check below.
  server.stop();
  thread.join();
  // Nothing listens there any more.
  request.url = "http://127.0.0.1:" + std::to_string(port) + "/v1/messages";
  EXPECT_EQ(http->post(request).failure, HttpResponse::Failure::kRefused);
}

}  // namespace
}  // namespace vorn_model_gateway
