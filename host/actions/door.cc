/*
 * Carries out one exported action on a document, or refuses it with a single error. Both public
 * entry points run the same sequence and differ only in whether the step counts as confirmed. The
 * target is looked up and its availability and confirmation are checked, then the arguments are
 * bound, encoded and decoded, and only then is the document touched. The first refusal ends the
 * sequence, so an early error hides later ones. A successful change is logged, not committed.
 */
#include "host/actions/door.h"

#include <algorithm>

#include "host/actions/errors.h"
#include "host/actions/params.h"
#include "host/common/log.h"
#include "host/crdt/document.h"

namespace vorn_actions::door {
namespace {

constexpr std::string_view kLogTarget = "vorn_actions::door";
constexpr size_t kMaxLoggedBytes = 200;

// The first action with the key wins. The pointer is borrowed from the resource and must not
// outlive it.
const ActionSpec* find_action(const Resource& resource, std::string_view key) {
  for (const ActionSpec& spec : resource.actions()) {
    if (spec.id() == key) return &spec;
  }
  return nullptr;
}

// Passes only when both sides agree. A phrase policy counts as asking just like a plain one; the
// words themselves are not compared here.
vorn::Status check_confirmation(const ActionSpec& spec, bool confirmed) {
  bool asks = spec.confirmation().kind != Confirmation::Kind::kNone;
  if (asks && !confirmed) return DoorError::needs_confirmation(spec.id());
  if (!asks && confirmed) return DoorError::takes_no_confirmation(spec.id());
  return {};
}

// Everything up to the decoded action: nothing here touches the document.
vorn::Result<std::unique_ptr<AppliableAction>> prepare(const ActionSpec& spec,
                                                       const Json& arguments,
                                                       const registry::ActionRegistry& registry) {
  auto args = params::bind_json(spec.params(), arguments);
  if (!args.ok()) return DoorError::from(args.error());
  EncodedAction encoded = spec.encode(*args);
  // Has to come before decoding: a rejection travels as an encoded action whose payload is the
  // message for the user, not data a decoder could read.
  if (encoded.is_invalid_arguments()) return DoorError::text(std::move(encoded.payload));
  auto action = registry.decode(encoded);
  if (!action.ok()) return DoorError::from(action.error());
  // Asked of the decoded action, since it depends on the payload and not just on the spec.
  if ((*action)->needs_application()) return DoorError::application_only(spec.id());
  return action;
}

vorn::Status apply(crdt::Document& doc, const AppliableAction& action, std::string_view actor) {
  // The actor must be in place before the action stages anything, so that its changes are written
  // under that id. An empty or unchanged actor skips the call.
  if (!actor.empty() && doc.actor().bytes() != actor) {
    auto set = doc.set_actor(crdt::ActorId(std::string(actor)));
    if (!set.ok()) return DoorError::text("the actor id cannot be used: " + set.error().message());
  }
  // Read before applying, because afterwards the caller's staged changes could not be told from
  // the action's own.
  bool was_empty = !doc.has_pending();
  auto applied = action.apply(doc);
  if (!applied.ok()) {
    // With earlier changes pending there is no rollback, since it would discard the caller's work
    // as well.
    if (was_empty) doc.rollback();
    return DoorError::from(applied.error());
  }
  return {};
}

// The decoded form can be large (image bytes) and may carry argument values, so it
// is rendered only when wanted, cut short, and withheld for secret parameters.
void log_applied(const Target& target, const ActionSpec& spec, const AppliableAction& action) {
  // Checked first so that a possibly large action is not rendered when nobody will see it.
  if (!vorn::log::enabled(vorn::log::Level::kDebug, kLogTarget)) return;
  // One secret parameter withholds the whole text, because the rendered action gives no way to
  // leave out a single value.
  bool secret = std::any_of(spec.params().begin(), spec.params().end(),
                            [](const ActionParam& p) { return p.kind() == ParamKind::kSecret; });
  std::string decoded = secret ? std::string("(withheld)") : action.debug();
  if (decoded.size() > kMaxLoggedBytes) {
    // Steps back over UTF-8 continuation bytes so no character is split. If a three-byte character
    // fills bytes 199 to 201, byte 200 is a continuation and the cut moves to 199, dropping that
    // character whole. The index is in range because the text is longer than the limit.
    size_t cut = kMaxLoggedBytes;
    while (cut > 0 && (static_cast<unsigned char>(decoded[cut]) & 0xC0) == 0x80) --cut;
    decoded = decoded.substr(0, cut) + "…";
  }
  vorn::log::debug(kLogTarget, "applied a local action",
                   {{"resource", target.resource_id},
                    {"action", target.action_key},
                    {"decoded", std::move(decoded)}});
}

vorn::Status invoke(crdt::Document& doc, const std::vector<Resource>& resources,
                    const Target& target, const Json& arguments, std::string_view actor,
                    const registry::ActionRegistry& registry, bool confirmed) {
  const Resource* resource = find_resource(resources, target.resource_id);
  if (!resource) return DoorError::no_resource(target.resource_id);
  const ActionSpec* spec = find_action(*resource, target.action_key);
  if (!spec) return DoorError::no_action(target.resource_id, target.action_key);
  if (!spec->availability().available) {
    return DoorError::unavailable(spec->id(), spec->availability().detail);
  }
  // Comes before binding, so a confirmation mismatch is reported even when the arguments are wrong
  // too.
  VORN_TRY(check_confirmation(*spec, confirmed));
  VORN_ASSIGN_OR_RETURN(auto action, prepare(*spec, arguments, registry));
  VORN_TRY(apply(doc, *action, actor));
  log_applied(target, *spec, *action);
  return {};
}

}  // namespace

const Resource* find_resource(const std::vector<Resource>& resources,
                              std::string_view resource_id) {
  const Resource* found = nullptr;
  // The callback returns true to go on and false at the first match, which ends the walk. The
  // result points into `resources` and is valid only while that vector is unchanged.
  resource::walk(resources, [&](const Resource& r) {
    if (r.id() == resource_id) found = &r;
    return found == nullptr;
  });
  return found;
}

vorn::Status invoke_json(crdt::Document& doc, const std::vector<Resource>& resources,
                         const Target& target, const Json& arguments, std::string_view actor,
                         const registry::ActionRegistry& registry, executor::LocalTransport&) {
  return invoke(doc, resources, target, arguments, actor, registry, false);
}

vorn::Status invoke_json_confirmed(crdt::Document& doc, const std::vector<Resource>& resources,
                                   const Target& target, const Json& arguments,
                                   std::string_view actor, const registry::ActionRegistry& registry,
                                   executor::LocalTransport&) {
  return invoke(doc, resources, target, arguments, actor, registry, true);
}

}  // namespace vorn_actions::door
