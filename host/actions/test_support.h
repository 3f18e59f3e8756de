// Builders shared by the action host's tests.
#pragma once

#include <string>
#include <vector>

#include "host/actions/resource.h"

namespace vorn_actions::testing {

// An action with no parameters whose encoder yields `payload` as `operation_type`.
inline ActionSpec fixed_action(std::string id, std::string operation_type = "test.action",
                               std::string payload = "{}") {
  return ActionSpec(id, "Label of " + id, "", {}, operation_type,
                    [operation_type, payload](const params::ActionArgs&) {
                      return EncodedAction{operation_type, payload};
                    });
}

}  // namespace vorn_actions::testing

#include <memory>

#include "host/actions/errors.h"
#include "host/actions/registry.h"
#include "host/crdt/document.h"

namespace vorn_actions::testing {

// Puts `value` under `key` in the root map; with `fail` set, it writes first and
// then fails, as a careless application would.
class PutAction : public AppliableAction {
 public:
  PutAction(std::string key, std::string value, std::string fail, bool app_only)
      : key_(std::move(key)),
        value_(std::move(value)),
        fail_(std::move(fail)),
        app_only_(app_only) {}
  std::string debug() const override { return "Put(" + key_ + ")"; }
  vorn::Status apply(crdt::Document& doc) const override {
    auto put = doc.put(crdt::ObjId::root(), key_, crdt::ScalarValue::str(value_));
    if (!put.ok()) return ActionError::text(put.error().message());
    if (!fail_.empty()) return ActionError::text(fail_);
    return {};
  }
  bool needs_application() const override { return app_only_; }

 private:
  std::string key_, value_, fail_;
  bool app_only_;
};

// Decodes {"key", "value", "fail"?, "app_only"?} payloads of "test.action".
inline registry::ActionRegistry put_registry() {
  registry::ActionRegistry registry;
  auto added =
      registry.add("test.action",
                   [](std::string_view payload) -> vorn::Result<std::unique_ptr<AppliableAction>> {
                     Json j = Json::parse(payload, nullptr, false);
                     if (j.is_discarded() || !j.is_object() || !j.contains("key")) {
                       return ActionError::decode("test.action", "expected an object with a key");
                     }
                     return std::unique_ptr<AppliableAction>(
                         new PutAction(j.value("key", ""), j.value("value", ""),
                                       j.value("fail", ""), j.value("app_only", false)));
                   });
  (void)added;
  return registry;
}

}  // namespace vorn_actions::testing
