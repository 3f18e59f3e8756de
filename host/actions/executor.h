// executor::LocalTransport: the in-process route of an invocation. A local
// invocation is applied by the door to the caller's replica and nothing is sent;
// the transport stands in the door's signature where a remote route would carry
// the invocation to its provider. It holds no state and may be shared.
#pragma once

namespace vorn_actions::executor {

class LocalTransport {
 public:
  LocalTransport() = default;
};

}  // namespace vorn_actions::executor
