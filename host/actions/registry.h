// The registry of action decoders, and the appliable action a decoder produces.
//
// Each application adds, once per registry, a decoder for its operation type
// ("word-processor.action", "photos.action", ...): a function from payload text
// to an AppliableAction, or an ActionError when the payload does not decode. The
// registry owns its decoders; it is built once per room session and is not
// changed while it is used. Decoding is const and safe from several threads when
// the decoders are.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "host/actions/encoded.h"
#include "host/common/error.h"

namespace crdt {
class Document;
}

namespace vorn_actions {

// A decoded action, ready to be applied to a replica's document.
class AppliableAction {
 public:
  virtual ~AppliableAction() = default;

  // A developer-facing rendering of the action, for logs.
  virtual std::string debug() const = 0;
  // Stages the action's edits in `doc`'s open transaction; the caller commits. On an
  // ActionError nothing must have been staged (check before writing).
  virtual vorn::Status apply(crdt::Document& doc) const = 0;
  // True when only the running application can carry the action out, so it cannot
  // be applied to a replica; the door refuses such actions. No application here
  // has any.
  virtual bool needs_application() const { return false; }
};

namespace registry {

using Decoder =
    std::function<vorn::Result<std::unique_ptr<AppliableAction>>(std::string_view payload)>;

class ActionRegistry {
 public:
  ActionRegistry() = default;  // empty

  // Maps `operation_type` to `decoder`; an operation type can be added only once.
  vorn::Status add(std::string operation_type, Decoder decoder);
  bool handles(std::string_view operation_type) const;

  // The action an encoded action carries, or an ActionError (unknown operation type,
  // or the decoder's own).
  vorn::Result<std::unique_ptr<AppliableAction>> decode(const EncodedAction& encoded) const;

 private:
  std::map<std::string, Decoder, std::less<>> decoders_;
};

}  // namespace registry
}  // namespace vorn_actions
