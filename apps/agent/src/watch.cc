#include "apps/agent/src/watch.h"

#include "host/common/log.h"

namespace vorn_agent {
namespace {

constexpr const char* kTarget = "vorn_agent::session";

}  // namespace

std::string await_document_message(const SessionConfig& config) {
  const std::string record = config.record ? "record " + vorn::log::quoted(*config.record)
                                           : "no record (an untitled document)";
  return "no participant answered with a document in " +
         std::to_string(config.await_document.secs) + "s. Announced app=" + config.app +
         " room=" + config.workspace.to_string() + " and " + record +
         ". The broker matches all three and drops what does not match, so if the app has a "
         "file open its record is `file:<path>` and this agent must be given the same one "
         "with --record.";
}

vorn::Status rerequest_document_if_due(RoomSession& session) {
  const auto now = session.wire.clock().now();
  if (now - session.last_document_request < kDocumentRerequest) return {};
  VORN_TRY(session.wire.request_document());
  session.last_document_request = now;
  vorn::log::debug(kTarget, "asked the room for the document again");
  return {};
}

vorn::Result<bool> watch_step(RoomSession& session, std::chrono::nanoseconds wait) {
  if (!session.document) VORN_TRY(rerequest_document_if_due(session));
  auto event = session.wire.next_event(wait);
  if (!event.ok()) return event.take_error();
  // TODO(watch): answer snapshot requests, apply document mutations and look for an
  // instruction; every event is set down unhandled until then.
  return false;
}

vorn::Status run_watch_driver(RoomSession& session) {
  vorn::Clock& clock = session.wire.clock();
  const auto start = clock.now();
  while (true) {
    auto handled = watch_step(session, kWatchStepWait);
    if (!handled.ok()) return handled.take_error();
    if (*handled && session.config.once) return {};
    if (session.document || session.config.await_document.is_zero()) continue;
    if (clock.now() - start >= session.config.await_document.to_chrono()) {
      return vorn::Error(await_document_message(session.config));
    }
  }
}

}  // namespace vorn_agent
