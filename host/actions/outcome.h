// Outcomes of invocations: the id that names one invocation in the room, and the
// content hash behind a produced content resource.
//
// Id forms:
//
//   form                      example
//   invocation id             a random UUID v4, shown hyphenated in lower case
//   content resource id       "vorn.content:" followed by the 64 lower-case hex
//                             digits of the SHA-256 of the content's bytes, e.g.
//                             "vorn.content:9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"
//
// The hash in a content id is the same text the document's blob store uses for the
// bytes, so a consumer can look the content up with it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/common/uuid.h"

namespace vorn_actions::outcome {

inline constexpr std::string_view kContentIdPrefix = "vorn.content:";

class InvocationId {
 public:
  // A fresh random id (the host library's InvocationId::new).
  static InvocationId fresh() { return InvocationId(vorn::Uuid::random_v4()); }
  explicit InvocationId(vorn::Uuid uuid) : uuid_(uuid) {}

  const vorn::Uuid& uuid() const { return uuid_; }
  std::string to_string() const { return uuid_.to_string(); }

  friend bool operator==(const InvocationId&, const InvocationId&) = default;

 private:
  vorn::Uuid uuid_;
};

// The content resource id for a hash (64 lower-case hex digits, not checked here).
std::string content_id(std::string_view hash);

// The hash a produced resource id names when it is a content resource id of the
// exact form above; nullopt for any other id.
std::optional<std::string> content_hash(std::string_view resource_id);

}  // namespace vorn_actions::outcome
