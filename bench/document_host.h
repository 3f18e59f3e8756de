// The word processor hosting a room's document for the process-level benchmarks: it
// builds the document, joins the room through a real broker, answers snapshot requests,
// merges what the agent sends and sends its own edits.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "host/common/clock.h"
#include "host/crdt/document.h"
#include "host/folio/doc_mut.h"
#include "host/folio/model.h"
#include "host/ui/collaboration.h"
#include "host/wire/messages.h"

namespace bench {

class DocumentHost {
 public:
  // Writes more into the document being built, in the change that builds it.
  using Build = std::function<void(folio::model::DocMut&)>;

  // Builds a document holding "# Owners" and a two-column table with one row, then
  // what `build` writes, committed as "built the document"; connects to the broker at
  // `socket`, joins the word processor's route for `room` and sends the snapshot.
  // Dies on any failure.
  DocumentHost(const std::string& socket, const std::string& room, const Build& build);

  // Answers snapshot requests and merges the agent's updates; true when one was merged.
  bool pump();

  // Makes an edit and sends it to the room as one change.
  void edit(const Build& write);
  // Appends a Body paragraph holding `text`, sent as one change; the new block's id.
  std::string append_paragraph(const std::string& text);

  const crdt::Document& doc() const { return doc_; }
  size_t saved_bytes() { return doc_.save().size(); }
  // The block's text; nullopt once it is gone.
  std::optional<std::string> block_text(const std::string& block) const;
  folio::model::BlockList blocks();

 private:
  void send_snapshot();
  void send_changes();

  vorn_wire::Route route_;
  vorn::SystemClock clock_;
  crdt::Document doc_;
  std::optional<folio::model::Model> model_;
  std::optional<vorn_ui::collaboration::CollaborationManager> mgr_;
};

}  // namespace bench
