// How a model conversation reaches the model gateway: the two calls it makes,
// behind an interface so conversations can be tested against a script.
#pragma once

#include <string>
#include <string_view>

#include "host/common/duration.h"
#include "host/model/gateway.h"

namespace vorn_agent {

class ModelGateway {
 public:
  virtual ~ModelGateway() = default;
  // True when a model can be reached (vorn_model_gateway::available).
  virtual bool available() = 0;
  // One planning call (vorn_model_gateway::plan).
  virtual vorn_model_gateway::PlanResult plan(const std::string& request_json,
                                              std::string_view profile_key,
                                              std::string_view model_id, std::string_view protocol,
                                              vorn::Duration timeout) = 0;
};

// The host library's gateway with the configuration it finds. Stateless.
ModelGateway& host_gateway();

}  // namespace vorn_agent
