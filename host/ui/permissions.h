// The participant's permission context: what the room granted it, and the one
// place that decides whether a capability request is allowed.
//
// A context is built once at start-up from the granted capabilities: identity
// entries (who the participant is) and admission entries (which app admitted
// which participant, with a status word). A request asks to open an application
// or to perform an action in one, at a level:
//
//   level  permission        granted by status
//   0      None, Read        invited
//   1      Comment           invited
//   2      Write             invited
//   3      Invite            (none)
//   4      Admin             (none)
//
// An admission counts only for a participant that the context also holds an
// identity for (same name), so a context can never act for someone else. An
// "invited" admission lets the participant open every application of the room
// and act up to Write in any of them. Unknown status words grant nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn_ui::permissions {

enum class Level : uint8_t { kRead = 0, kComment = 1, kWrite = 2, kInvite = 3, kAdmin = 4 };

struct IdentityCapability {
  std::string kind;  // "agent", "person", ...
  std::string name;
};

struct AdmissionCapability {
  std::string app;     // the app id that admitted the participant
  std::string name;    // the admitted participant
  std::string status;  // "invited", ...
};

// A request views the names it asks about: they must outlive the check (a catalogue asks
// once for each of its entries, so a request copies nothing).
struct CapabilityRequest {
  enum class Kind { kOpenApp, kPerformAction };
  Kind kind = Kind::kPerformAction;
  std::string_view app;     // the application's short name ("photos", "word-processor", ...)
  std::string_view action;  // the action key; empty for kOpenApp
  Level level = Level::kRead;

  static CapabilityRequest open_app(std::string_view app, Level level);
  static CapabilityRequest perform(std::string_view app, std::string_view action, Level level);
};

// The highest level a status word grants, or nullopt when it grants nothing.
std::optional<Level> level_for_status(std::string_view status);

class PermissionContext {
 public:
  static PermissionContext from_capabilities(std::vector<IdentityCapability> identities,
                                             std::vector<AdmissionCapability> admissions);

  bool check(const CapabilityRequest& request) const;

  const std::vector<IdentityCapability>& identities() const { return identities_; }
  const std::vector<AdmissionCapability>& admissions() const { return admissions_; }

 private:
  std::vector<IdentityCapability> identities_;
  std::vector<AdmissionCapability> admissions_;
};

}  // namespace vorn_ui::permissions
