// A stand-in model provider for the end-to-end tests: an HTTP server on a loopback
// port that speaks the messages protocol from a script and records every request.
//
//   vorn-fake-provider --script FILE --record FILE --port-file FILE
//
// The script is a JSON array of answers, used one per request in order:
//   {"status": 200,                 HTTP status (200 when absent)
//    "body": {...} | "raw": "text", the response body: JSON, or raw bytes
//    "delay_ms": 0,                 wait this long before answering
//    "repeat": false,               answer every later request with this one too
//    "expect_results_for": ["id"]}  the tool_use ids the request must answer last
// In a JSON body, a string "{{enum:WORD}}" is replaced by the first id of the
// request's `plan` enum that contains WORD, so a script can plan an operation whose
// id the document decides (a table's block id). A request that breaks an
// expectation, or one past the script, is answered 400 with an error body.
//
// Each request adds one JSON line to the record: the headers that matter, the
// request's member order, the plan enum, the tool_use ids its last message answers
// and whether the key occurs anywhere in the body.
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace {

using Json = nlohmann::ordered_json;

struct Options {
  std::string script, record, port_file;
};

Json plan_enum(const Json& request) {
  if (!request.contains("tools") || !request["tools"].is_array()) return Json::array();
  for (const auto& tool : request["tools"]) {
    if (tool.value("name", "") != "plan") continue;
    try {
      return tool.at("input_schema")
          .at("properties")
          .at("steps")
          .at("items")
          .at("properties")
          .at("operation")
          .at("enum");
    } catch (const Json::exception&) {
      return Json::array();
    }
  }
  return Json::array();
}

Json answered_ids(const Json& request) {
  Json ids = Json::array();
  if (!request.contains("messages") || request["messages"].empty()) return ids;
  const Json& last = request["messages"].back();
  if (!last.contains("content") || !last["content"].is_array()) return ids;
  for (const auto& block : last["content"]) {
    if (block.value("type", "") == "tool_result") ids.push_back(block.value("tool_use_id", ""));
  }
  return ids;
}

void substitute(Json& value, const Json& ids) {
  if (value.is_string()) {
    const std::string s = value.get<std::string>();
    if (s.rfind("{{enum:", 0) == 0 && s.size() > 9 && s.substr(s.size() - 2) == "}}") {
      const std::string word = s.substr(7, s.size() - 9);
      for (const auto& id : ids) {
        if (id.get<std::string>().find(word) != std::string::npos) {
          value = id;
          return;
        }
      }
    }
  } else if (value.is_structured()) {
    for (auto& child : value) substitute(child, ids);
  }
}

Json error_body(const std::string& type, const std::string& message) {
  return {{"type", "error"}, {"error", {{"type", type}, {"message", message}}}};
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--script") o.script = argv[i + 1];
    if (flag == "--record") o.record = argv[i + 1];
    if (flag == "--port-file") o.port_file = argv[i + 1];
  }
  if (o.script.empty() || o.record.empty() || o.port_file.empty()) {
    std::cerr << "usage: vorn-fake-provider --script FILE --record FILE --port-file FILE\n";
    return 2;
  }
  Json script;
  try {
    script = Json::parse(std::ifstream(o.script));
  } catch (const std::exception& e) {
    std::cerr << "the script does not parse: " << e.what() << "\n";
    return 2;
  }
  const char* key_env = std::getenv("FAKE_PROVIDER_KEY");
  const std::string key = key_env ? key_env : "";

  std::mutex mutex;
  size_t next = 0;
  std::ofstream record(o.record, std::ios::app);
  httplib::Server server;
  server.Post("/v1/messages", [&](const httplib::Request& req, httplib::Response& res) {
    Json request = Json::parse(req.body, nullptr, false);
    Json answer;
    size_t n;
    {
      std::lock_guard lock(mutex);
      n = next;
      if (next < script.size()) {
        answer = script[next];
        if (!answer.value("repeat", false)) ++next;
      }
      Json line = {{"n", n + 1},
                   {"api_key", req.get_header_value("x-api-key")},
                   {"version", req.get_header_value("anthropic-version")},
                   {"content_type", req.get_header_value("content-type")},
                   {"valid_json", !request.is_discarded()},
                   {"members", Json::array()},
                   {"max_tokens", request.is_object() ? request.value("max_tokens", 0) : 0},
                   {"enum", plan_enum(request)},
                   {"answers", answered_ids(request)},
                   {"key_in_body", !key.empty() && req.body.find(key) != std::string::npos}};
      if (request.is_object()) {
        for (const auto& [k, v] : request.items()) line["members"].push_back(k);
      }
      record << line.dump() << "\n" << std::flush;
    }
    if (answer.is_null()) {
      res.status = 400;
      res.set_content(error_body("script_exhausted", "the script has no more answers").dump(),
                      "application/json");
      return;
    }
    if (answer.contains("expect_results_for") &&
        answer["expect_results_for"] != answered_ids(request)) {
      res.status = 400;
      res.set_content(
          error_body("unexpected_request", "the request answers " + answered_ids(request).dump() +
                                               ", not " + answer["expect_results_for"].dump())
              .dump(),
          "application/json");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(answer.value("delay_ms", 0)));
    res.status = answer.value("status", 200);
    if (answer.contains("raw")) {
      res.set_content(answer["raw"].get<std::string>(), "application/json");
    } else {
      Json body = answer.value("body", Json::object());
      substitute(body, plan_enum(request));
      res.set_content(body.dump(), "application/json");
    }
  });

  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::cerr << "could not bind a loopback port\n";
    return 1;
  }
  std::ofstream(o.port_file) << port << "\n";
  server.listen_after_bind();
  return 0;
}
