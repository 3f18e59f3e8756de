// The document side of `vorn-room host`: a word-processor document held for one
// route, and what the host says to the room about it.
//
// RoomHost does no I/O: room events go in, messages to send and printable lines
// come out, so the whole behaviour is testable without a broker. It owns its
// document and model. Single-threaded.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/clock.h"
#include "host/common/error.h"
#include "host/crdt/document.h"
#include "host/folio/codecs/markdown.h"
#include "host/folio/model.h"
#include "host/wire/messages.h"
#include "tools/room/hosted_doc.h"

namespace vorn_room {

class RoomHost {
 public:
  // A new document built from markdown, written by `name`.
  static vorn::Result<RoomHost> from_markdown(std::string name, vorn_wire::Route route,
                                              std::string_view markdown, const vorn::Clock& clock,
                                              folio::codecs::markdown::ImageResolver images = {});
  // A saved document (whole-document bytes) that must have the word-processor schema.
  static vorn::Result<RoomHost> from_saved(std::string name, vorn_wire::Route route,
                                           std::string_view bytes);

  RoomHost(RoomHost&&) = default;
  RoomHost& operator=(RoomHost&&) = default;

  // On joining: announce the document to the route and ask its peers for theirs.
  std::vector<Outgoing> on_join();

  // Merges a mutation for this host's route (others are ignored) and returns one
  // line per change that it applied. Asks the route for a snapshot when the
  // bytes left changes waiting for ones this host lacks.
  vorn::Result<std::vector<std::string>> on_mutation(const vorn_wire::DocumentMutation& mutation,
                                                     std::vector<Outgoing>& out);

  // The whole snapshot for the route, when the request names this host's app and record.
  std::optional<Outgoing> on_snapshot_request(const vorn_wire::SnapshotRequest& request);

  // Appends a paragraph holding `text` at the end of the Body as a change of its
  // own and returns it as an incremental update for the room.
  vorn::Result<Outgoing> type_paragraph(std::string_view text, const vorn::Clock& clock);
  // Types `text` at the end of Body block `block` as a change of its own.
  vorn::Result<Outgoing> type_at_end(const std::string& block, std::string_view text,
                                     const vorn::Clock& clock);
  // The Body's blocks as they read now.
  vorn::Result<folio::model::BlockList> body();
  // The id of the paragraph type_paragraph appended last; empty before.
  const std::string& last_typed() const { return last_typed_; }

  // Types `text` at the end of the last Body paragraph that is not empty (a person
  // adding to what they wrote), as a change of its own; fails when there is none.
  vorn::Result<Outgoing> append_to_last_paragraph(std::string_view text, const vorn::Clock& clock);

  std::string markdown();
  std::string save();
  const crdt::Document& doc() const { return doc_; }
  const vorn_wire::Route& route() const { return route_; }

 private:
  RoomHost(std::string name, vorn_wire::Route route, crdt::Document doc, folio::model::Model model)
      : name_(std::move(name)),
        route_(std::move(route)),
        doc_(std::move(doc)),
        model_(std::move(model)) {}

  std::string name_;
  vorn_wire::Route route_;
  crdt::Document doc_;
  folio::model::Model model_;
  std::string last_typed_;
};

}  // namespace vorn_room
