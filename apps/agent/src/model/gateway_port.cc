/*
 * Forwards the interface's calls unchanged to the host library's free functions and hands out one
 * shared instance.
 */
#include "apps/agent/src/model/gateway_port.h"

namespace vorn_agent {
namespace {

class HostGateway final : public ModelGateway {
 public:
  bool available() override { return vorn_model_gateway::available(); }
  vorn_model_gateway::PlanResult plan(const std::string& request_json, std::string_view profile_key,
                                      std::string_view model_id, std::string_view protocol,
                                      vorn::Duration timeout) override {
    return vorn_model_gateway::plan(request_json, profile_key, model_id, protocol, timeout);
  }
};

}  // namespace

ModelGateway& host_gateway() {
  // Built on the first call, thread-safely, and reused afterwards; callers borrow the reference
  // and must not delete it.
  static HostGateway gateway;
  return gateway;
}

}  // namespace vorn_agent
