/*
 * Assembles the request as a JSON value and turns it into text in a separate step.
 */
#include "apps/agent/src/model/request.h"

#include "apps/agent/src/plan/tools.h"

namespace vorn_agent {

Json build_request(const std::string& model, const ReturnedIds& returned, const Json& messages,
                   size_t step_cap) {
  Json request = Json::object();
  request["model"] = model;
  request["max_tokens"] = kMaxTokens;
  request["system"] = kSystemText;
  request["tools"] = tool_definitions(returned, step_cap);
  request["messages"] = messages;
  return request;
}

std::string request_text(const Json& request) {
  // An indent of -1 keeps everything on one line; the default error handler would throw on invalid
  // UTF-8.
  return request.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace vorn_agent
