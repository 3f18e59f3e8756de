/*
 * Holds the page's copy of the room's document and turns room events and page requests into
 * messages for both sides. Results are collected in a SessionOutput: `room` for messages to the
 * other participants, `page` for server-sent events. A hosting session starts from the document's
 * bytes, while a following one starts empty, without a model, and keeps asking the room until the
 * document arrives. Changes, whether merged, typed or undone, go through refresh(), which renders
 * only when the revision has moved.
 */
#include "tools/room/web/page_session.h"

#include <nlohmann/json.hpp>

#include "host/common/log.h"
#include "host/folio/blobstore.h"
#include "tools/room/undo_run.h"

namespace vorn_room::web {
namespace {

using Json = nlohmann::ordered_json;
namespace fm = folio::model;

constexpr char kTarget[] = "vorn_room::web";

// Invalid UTF-8 is replaced instead of throwing, since names and error texts may come from
// elsewhere. The output is compact, on one line, as sse_event() needs.
std::string dump(const Json& json) {
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

PageAnswer refusal(int status, std::string_view text) {
  return {status, dump(Json{{"error", text}})};
}

}  // namespace

// `json` must hold no line break, because one would end the data field. An event "runs" with id 7
// and "[]" becomes the lines "id: 7", "event: runs", "data: []" and a blank line, which completes
// it.
std::string sse_event(std::string_view name, std::string_view json, std::optional<int64_t> id) {
  std::string out;
  out.reserve(json.size() + name.size() + 40);
  if (id) out.append("id: ").append(std::to_string(*id)).append("\n");
  out.append("event: ").append(name).append("\ndata: ").append(json).append("\n\n");
  return out;
}

PageSession::PageSession(std::string name, vorn_wire::Route route, crdt::Document doc,
                         const vorn::Clock& clock, bool hosting)
    : name_(std::move(name)),
      route_(std::move(route)),
      doc_(std::move(doc)),
      clock_(&clock),
      hosting_(hosting),
      last_request_(clock.now()) {}

vorn::Result<PageSession> PageSession::hosting(std::string name, vorn_wire::Route route,
                                               std::string_view bytes, const vorn::Clock& clock) {
  auto doc = crdt::Document::load(bytes);
  if (!doc.ok()) return vorn::Error(doc.error()).context("load the document");
  auto actor = doc->set_actor(crdt::ActorId(name));
  if (!actor.ok()) return vorn::Error(actor.error()).context("set the actor");
  VORN_ASSIGN_OR_RETURN(auto model, fm::open(*doc));
  doc->reset_save_point();
  PageSession session(std::move(name), std::move(route), std::move(*doc), clock, true);
  session.model_ = std::move(model);
  // The first render only primes the view and the board; no page is listening yet, and
  // reset_event() gives a new one the state.
  SessionOutput ignored;
  session.refresh(ignored);
  return session;
}

PageSession PageSession::following(std::string name, vorn_wire::Route route,
                                   const vorn::Clock& clock) {
  crdt::Document doc;
  // An actor the store refuses (empty, too long) leaves the random one.
  (void)doc.set_actor(crdt::ActorId(name));
  return PageSession(std::move(name), std::move(route), std::move(doc), clock, false);
}

// The host offers its own copy and still asks for the room's, so it can pick up changes it lacks.
// Noting the time here makes tick() wait a full interval before asking again.
std::vector<Outgoing> PageSession::on_join() {
  std::vector<Outgoing> out;
  if (hosting_) out.push_back(snapshot_of(doc_, route_));
  out.push_back({std::nullopt, vorn_wire::DocumentRequest{}});
  last_request_ = clock_->now();
  return out;
}

// Handles the whole batch before one refresh, so many updates give the page at most one "blocks"
// event. The arrival time is read before merging and becomes that event's id.
void PageSession::on_events(const std::vector<vorn_ui::collaboration::CollabEvent>& events,
                            SessionOutput& out) {
  if (events.empty()) return;
  const int64_t arrived = clock_->wall_ms();
  for (const auto& event : events) {
    if (const auto* m = event.document_mutation()) {
      // merge_mutation() may add messages of its own to out.room. A failed merge is logged and the
      // remaining events are still handled.
      auto merged = merge_mutation(doc_, route_, *m, out.room);
      if (!merged.ok()) {
        vorn::log::warn(kTarget, "ignored a document update that does not apply",
                        {{"error", merged.error().message()}, {"sender", m->sender}});
      }
    } else if (const auto* r = event.get<vorn_wire::SnapshotRequest>()) {
      // Only the host answers, and only for its own document, so a request does not draw a
      // snapshot from each follower.
      if (hosting_ && r->app_id == route_.app_id && r->record == route_.record) {
        out.room.push_back(snapshot_of(doc_, route_));
      }
    } else if (const auto* p = event.get<vorn_wire::Presence>()) {
      if (auto message = board_.on_presence(*p, clock_->wall_ms())) {
        const bool activity = std::holds_alternative<vorn_wire::ActivityRecord>(p->state);
        out.page.push_back(sse_event(activity ? "activity" : "carets", *message));
      }
    }
  }
  refresh(out, arrived);
}

// Opens the model as soon as the document allows it, which is how a follower stops waiting.
void PageSession::refresh(SessionOutput& out, std::optional<int64_t> arrived) {
  if (!model_) {
    auto model = fm::open(doc_);
    if (!model.ok()) return;  // not a word-processor document yet
    model_ = std::move(*model);
  }
  if (rendered_revision_ == doc_.revision()) return;
  auto blocks = view_.render(doc_, *model_);
  if (!blocks.ok()) {
    // rendered_revision_ stays as it was, so the next refresh tries again.
    vorn::log::warn(kTarget, "the document does not render", {{"error", blocks.error().message()}});
    return;
  }
  rendered_revision_ = doc_.revision();
  // The render can succeed with nothing to send, hence the second test on the inner value.
  if (*blocks) out.page.push_back(sse_event("blocks", **blocks, arrived));
  if (auto runs = board_.on_document(doc_)) out.page.push_back(sse_event("runs", *runs));
}

PageAnswer PageSession::on_request(const PageRequest& request, SessionOutput& out) {
  if (!model_) return refusal(409, "the room has not sent the document yet");
  // A caret leaves the document alone, so it needs no update or render.
  if (const auto* caret = std::get_if<CaretMove>(&request)) {
    if (auto s = check_caret(doc_, *model_, *caret); !s.ok()) {
      return refusal(409, s.error().message());
    }
    publish_caret(*caret, out);
    return {200, "{\"ok\":true}"};
  }
  // The heads before the edit mark where save_after() starts, so the room receives the new change
  // and not the whole document.
  const std::vector<crdt::ChangeHash> before = doc_.heads();
  auto result = apply_page_edit(doc_, *model_, request, name_, *clock_);
  if (!result.ok()) return refusal(409, result.error().message());
  // A valid edit that changed nothing sends no update, but its caret is still published below.
  if (result->changed) {
    std::string bytes = doc_.save_after(before);
    doc_.reset_save_point();
    out.room.push_back({std::nullopt, vorn_wire::DocumentUpdate{std::nullopt, to_bytes(bytes)}});
    refresh(out, clock_->wall_ms());
  }
  publish_caret({result->block, result->at, std::nullopt}, out);
  return {200, dump(Json{{"ok", true}, {"block", result->block}, {"at", result->at}})};
}

PageAnswer PageSession::on_undo(const UndoRequest& request, SessionOutput& out) {
  if (!model_) return refusal(409, "the room has not sent the document yet");
  auto done = undo_run(doc_, request.run, name_, route_.app_id, *clock_);
  if (!done.ok()) {
    doc_.rollback();  // a refusal writes nothing
    return refusal(409, done.error().message());
  }
  // An undo with no update still answers with its line, and nothing goes to the room.
  if (!done->update.empty()) {
    out.room.push_back(
        {std::nullopt, vorn_wire::DocumentUpdate{std::nullopt, to_bytes(done->update)}});
    refresh(out, clock_->wall_ms());
  }
  return {200, dump(Json{{"ok", true}, {"result", done->line}})};
}

// Drops a repeat of the last caret, so typing and the page's own caret report do not send the same
// presence twice.
void PageSession::publish_caret(const CaretMove& caret, SessionOutput& out) {
  if (caret_ && caret_->block == caret.block && caret_->at == caret.at && caret_->to == caret.to) {
    return;
  }
  caret_ = caret;
  vorn_wire::PresenceState state = vorn_wire::Caret{caret.at};
  // A selection from 4 to 4 is sent as a caret at 4; from 4 to 9 it is sent as a selection.
  if (caret.to && *caret.to != caret.at) state = vorn_wire::Selection{caret.at, *caret.to};
  out.room.push_back(
      {std::nullopt,
       vorn_wire::Presence{name_, vorn_wire::ParagraphLocation{"wp_block", caret.block},
                           std::move(state)}});
}

// Repeats the document request at most once per kRequestEvery, and stops once a model is open.
void PageSession::tick(SessionOutput& out) {
  if (model_) return;
  const auto now = clock_->now();
  if (now - last_request_ < kRequestEvery) return;
  last_request_ = now;
  out.room.push_back({std::nullopt, vorn_wire::DocumentRequest{}});
}

// Gives a page the full state in one event. Only the name needs encoding; the other parts are
// already JSON text and are joined as they are.
std::string PageSession::reset_event() const {
  std::string json =
      "{\"me\":" + dump(Json(name_)) + ",\"waiting\":" + (model_ ? "false" : "true") +
      ",\"items\":" + view_.items_json() + ",\"carets\":" + board_.carets_json() +
      ",\"activity\":" + board_.activity_json() + ",\"runs\":" + board_.runs_json() + "}";
  return sse_event("reset", json);
}

// The media type is taken from the bytes themselves, and data of no recognised type is treated as
// no image.
std::optional<std::pair<std::string, std::string>> PageSession::image(std::string_view hash) const {
  if (!folio::blobstore::is_hash(hash)) return std::nullopt;
  auto bytes = folio::blobstore::get(doc_, hash);
  if (!bytes) return std::nullopt;
  auto sniffed = folio::blobstore::sniff(*bytes);
  if (sniffed.media_type.empty()) return std::nullopt;
  return std::pair(std::string(bytes->begin(), bytes->end()), sniffed.media_type);
}

}  // namespace vorn_room::web
