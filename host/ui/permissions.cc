/*
 * Decides capability requests from the identities and admissions handed over when the context is
 * built. A check joins the two lists by name, turns the admission's status word into a level and
 * compares that with the level asked for.
 */
#include "host/ui/permissions.h"

#include <algorithm>
#include <utility>

namespace vorn_ui::permissions {

CapabilityRequest CapabilityRequest::open_app(std::string_view app, Level level) {
  return CapabilityRequest{Kind::kOpenApp, app, {}, level};
}

CapabilityRequest CapabilityRequest::perform(std::string_view app, std::string_view action,
                                             Level level) {
  return CapabilityRequest{Kind::kPerformAction, app, action, level};
}

std::optional<Level> level_for_status(std::string_view status) {
  if (status == "invited") return Level::kWrite;
  return std::nullopt;
}

PermissionContext PermissionContext::from_capabilities(
    std::vector<IdentityCapability> identities, std::vector<AdmissionCapability> admissions) {
  PermissionContext ctx;
  ctx.identities_ = std::move(identities);
  ctx.admissions_ = std::move(admissions);
  return ctx;
}

bool PermissionContext::check(const CapabilityRequest& request) const {
  if (request.app.empty()) return false;
  if (request.kind == CapabilityRequest::Kind::kPerformAction && request.action.empty()) {
    return false;
  }
  // One passing admission is enough, and its app field plays no part. With "invited", Write passes
  // as 2 <= 2 and Invite fails as 3 <= 2; with either list empty the answer is false.
  return std::any_of(admissions_.begin(), admissions_.end(), [&](const AdmissionCapability& a) {
    bool known = std::any_of(identities_.begin(), identities_.end(),
                             [&](const IdentityCapability& id) { return id.name == a.name; });
    auto granted = level_for_status(a.status);
    return known && granted && request.level <= *granted;
  });
}

}  // namespace vorn_ui::permissions
