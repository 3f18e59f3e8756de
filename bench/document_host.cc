/*
 * Builds a document, offers it to a room through a broker connection and keeps the two in step.
 * Local edits leave by one path: edit writes through a short-lived DocMut over the shared doc_ and
 * model_, then send_changes commits and sends the increment. Remote updates enter only through
 * pump, so the caller has to keep calling it. Failed broker calls end in die instead of being
 * returned.
 */
#include "bench/document_host.h"

#include "bench/process_util.h"
#include "host/folio/codecs/markdown.h"
#include "host/folio/genesis.h"
#include "host/folio/history.h"
#include "host/wire/connection.h"

namespace bench {

namespace fm = folio::model;
using vorn_ui::collaboration::CollaborationManager;

DocumentHost::DocumentHost(const std::string& socket, const std::string& room, const Build& build)
    : route_{"so.vorn.word-processor", room, std::nullopt} {
  auto doc = fm::create_document(crdt::ActorId("Host"));
  if (!doc.ok()) die("create the document");
  doc_ = std::move(*doc);
  // The model is opened on doc_, so this has to follow the move that fills it.
  model_.emplace(std::move(*fm::open(doc_)));
  fm::IdGen ids = fm::seeded_id_gen(doc_, *model_);
  fm::DocMut mut(doc_, *model_, ids);
  auto imported = folio::codecs::markdown::MarkdownCodec().import(
      mut, "# Owners\n\n| Owner | Task |\n| --- | --- |\n| Ada | Copy |\n");
  if (!imported.ok()) die("import the table");
  build(mut);
  folio::history::commit_stamped_with_message(doc_, clock_, "built the document");
  // The room gets everything built so far as a full snapshot, so the first incremental save should
  // carry only later edits.
  doc_.reset_save_point();

  auto fd = vorn_wire::connect_unix(socket);
  if (!fd.ok()) die("connect to the broker: " + fd.error().chain());
  auto mgr =
      CollaborationManager::for_route_from(std::move(*fd), route_, "Host", "app", std::nullopt);
  if (!mgr.ok()) die("start the host's client");
  mgr_.emplace(std::move(*mgr));
  if (!mgr_->join_route(route_).ok()) die("join");
  send_snapshot();
}

bool DocumentHost::pump() {
  auto events = mgr_->poll();
  if (!events.ok()) die("host poll: " + events.error().chain());
  bool merged = false;
  // One poll may return several events; all are handled before returning, so a single true can
  // stand for several merged updates.
  for (const auto& event : *events) {
    if (const auto* request = event.get<vorn_wire::SnapshotRequest>()) {
      if (request->app_id == route_.app_id && request->record == route_.record) send_snapshot();
    } else if (const auto* m = event.document_mutation()) {
      if (m->route != route_) continue;
      std::string_view bytes(reinterpret_cast<const char*>(m->bytes.data()), m->bytes.size());
      if (!doc_.apply_incremental(bytes).ok()) die("merge the agent's update");
      merged = true;
    }
  }
  return merged;
}

// The id generator and DocMut are made anew on each call, so they start from the document as it
// stands after any merges.
void DocumentHost::edit(const Build& write) {
  fm::IdGen ids = fm::seeded_id_gen(doc_, *model_);
  fm::DocMut mut(doc_, *model_, ids);
  write(mut);
  send_changes();
}

std::string DocumentHost::append_paragraph(const std::string& text) {
  std::string block;
  // Capturing block by reference works because edit runs the callback before it returns.
  edit([&](fm::DocMut& mut) {
    auto id = mut.append_block_in(fm::Region::kBody, fm::kParagraph);
    if (!id.ok() || !mut.splice_text(*id, 0, 0, text).ok()) die("append a paragraph");
    block = *id;
  });
  return block;
}

std::optional<std::string> DocumentHost::block_text(const std::string& block) const {
  return fm::block_text(doc_, *model_, block);
}

fm::BlockList DocumentHost::blocks() {
  auto listing = fm::materialize(doc_, *model_);
  if (!listing.ok()) die("materialize the document");
  return *listing;
}

void DocumentHost::send_snapshot() {
  std::string bytes = doc_.save();
  auto sent = mgr_->send_to_route(
      route_, vorn_wire::DocumentSnapshot{route_, vorn_wire::Bytes(bytes.begin(), bytes.end())});
  if (!sent.ok()) die("send the snapshot");
}

void DocumentHost::send_changes() {
  // Committing comes before the incremental save so that the edit just written is part of the
  // bytes sent.
  folio::history::commit_stamped(doc_, clock_);
  std::string bytes = doc_.save_incremental();
  auto sent = mgr_->send(
      vorn_wire::DocumentUpdate{std::nullopt, vorn_wire::Bytes(bytes.begin(), bytes.end())});
  if (!sent.ok()) die("send an update");
}

}  // namespace bench
