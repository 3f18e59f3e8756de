/*
 * Builds a word-processor document from markdown or saved bytes, then turns room events into
 * document changes and messages. Both factories finish by resetting the save point, so the
 * starting content is left out of incremental updates; peers get it as a whole snapshot from
 * on_join or on_snapshot_request. type_paragraph makes a local edit: it commits and then saves
 * incrementally, which depends on that save point.
 */
#include "tools/room/room_host.h"

#include "host/folio/doc_mut.h"
#include "host/folio/genesis.h"
#include "host/folio/history.h"

namespace vorn_room {
namespace {

using folio::model::Region;

}  // namespace

vorn::Result<RoomHost> RoomHost::from_markdown(std::string name, vorn_wire::Route route,
                                               std::string_view markdown, const vorn::Clock& clock,
                                               folio::codecs::markdown::ImageResolver images) {
  VORN_ASSIGN_OR_RETURN(
      auto doc, folio::model::create_document(crdt::ActorId(name)).context("create the document"));
  VORN_ASSIGN_OR_RETURN(auto model, folio::model::open(doc));
  folio::model::IdGen ids = folio::model::seeded_id_gen(doc, model);
  folio::model::DocMut mut(doc, model, ids);
  // The import edits `doc` through `mut`. A failed import returns here, so the half-built document
  // is dropped and no host comes to hold it.
  VORN_TRY(folio::codecs::markdown::MarkdownCodec(std::move(images))
               .import(mut, markdown)
               .context("import the markdown"));
  folio::history::commit_stamped_with_message(doc, clock, "imported markdown");
  doc.reset_save_point();
  return RoomHost(std::move(name), std::move(route), std::move(doc), std::move(model));
}

vorn::Result<RoomHost> RoomHost::from_saved(std::string name, vorn_wire::Route route,
                                            std::string_view bytes) {
  auto doc = crdt::Document::load(bytes);
  if (!doc.ok()) return vorn::Error(doc.error()).context("load the saved document");
  // Bytes that load but hold no word-processor document stop here, before the actor is changed.
  VORN_ASSIGN_OR_RETURN(auto model,
                        folio::model::open(*doc).context("the saved document has no folio schema"));
  // Later edits are written as `name`, whoever wrote the saved ones.
  auto actor = doc->set_actor(crdt::ActorId(name));
  if (!actor.ok()) return vorn::Error(actor.error()).context("set the actor");
  doc->reset_save_point();
  return RoomHost(std::move(name), std::move(route), std::move(*doc), std::move(model));
}

// Documents sent in answer to the request arrive as mutations, so they take the same path as later
// edits, through on_mutation.
std::vector<Outgoing> RoomHost::on_join() {
  std::vector<Outgoing> out;
  out.push_back(snapshot_of(doc_, route_));
  out.push_back({std::nullopt, vorn_wire::DocumentRequest{}});
  return out;
}

vorn::Result<std::vector<std::string>> RoomHost::on_mutation(
    const vorn_wire::DocumentMutation& mutation, std::vector<Outgoing>& out) {
  auto lines = merge_mutation(doc_, route_, mutation, out);
  if (!lines.ok()) {
    return vorn::Error(lines.error()).context("merge a document update from " + mutation.sender);
  }
  return std::move(*lines);
}

std::optional<Outgoing> RoomHost::on_snapshot_request(const vorn_wire::SnapshotRequest& request) {
  // Both parts must match: a request for the same app but another record gets no answer.
  if (request.app_id != route_.app_id || request.record != route_.record) return std::nullopt;
  return snapshot_of(doc_, route_);
}

vorn::Result<Outgoing> RoomHost::type_paragraph(std::string_view text, const vorn::Clock& clock) {
  // Made anew on each call, because merges may have changed the document since the last one.
  folio::model::IdGen ids = folio::model::seeded_id_gen(doc_, model_);
  folio::model::DocMut mut(doc_, model_, ids);
  VORN_ASSIGN_OR_RETURN(auto id, mut.append_block_in(Region::kBody, folio::model::kParagraph));
  // An empty text skips only the splice: the empty paragraph is still appended, committed and
  // sent.
  if (!text.empty()) VORN_TRY(mut.splice_text(id, 0, 0, text));
  folio::history::commit_stamped_with_message(doc_, clock, "typed a paragraph");
  return Outgoing{std::nullopt,
                  vorn_wire::DocumentUpdate{std::nullopt, to_bytes(doc_.save_incremental())}};
}

std::string RoomHost::markdown() {
  return folio::codecs::markdown::MarkdownCodec::render_region(doc_, model_);
}

std::string RoomHost::save() { return doc_.save(); }

}  // namespace vorn_room
