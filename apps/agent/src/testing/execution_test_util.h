// Test fixture for run history, recipes and execution: an EditHost over a real
// word-processor document imported from markdown by the host's author "alice",
// recording every update and presence message the agent sends.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "apps/agent/src/execute/run.h"
#include "host/folio/codecs/markdown.h"
#include "host/folio/doc_mut.h"
#include "host/folio/genesis.h"
#include "host/folio/history.h"

namespace vorn_agent::testing {

namespace fm = folio::model;

class FakeHost : public EditHost {
 public:
  // A host that holds the document written from `markdown` (none when null).
  explicit FakeHost(const char* markdown) {
    if (markdown == nullptr) return;
    host_doc_ = *fm::create_document(crdt::ActorId("alice"));
    edit_host_doc([&](fm::DocMut& mut) {
      ASSERT_TRUE(folio::codecs::markdown::MarkdownCodec().import(mut, markdown).ok());
    });
    doc_ = host_doc_->fork();
    EXPECT_TRUE(doc_->set_actor(crdt::ActorId(name_)).ok());
    doc_->reset_save_point();
  }

  // A host that holds `room_doc` as the room has it (the agent starting afresh).
  explicit FakeHost(const crdt::Document& room_doc) {
    host_doc_ = room_doc;
    EXPECT_TRUE(host_doc_->set_actor(crdt::ActorId("alice")).ok());
    doc_ = room_doc;
    EXPECT_TRUE(doc_->set_actor(crdt::ActorId(name_)).ok());
    doc_->reset_save_point();
  }

  // Edits the host's copy as "alice" and merges the change into the agent's.
  template <typename F>
  void edit_host_doc(F&& edit) {
    fm::Model model = *fm::open(*host_doc_);
    fm::IdGen ids = fm::seeded_id_gen(*host_doc_, model);
    fm::DocMut mut(*host_doc_, model, ids);
    edit(mut);
    folio::history::commit_stamped(*host_doc_, clock_);
    if (doc_) {
      ASSERT_TRUE(doc_->apply_incremental(host_doc_->save_after(doc_->heads())).ok());
      doc_->reset_save_point();
    }
  }
  // Inserts a block after `after` in the host's copy; its id.
  std::string insert_after(const std::string& after, std::string_view kind, std::string_view text) {
    std::string id;
    edit_host_doc([&](fm::DocMut& mut) {
      id = *mut.insert_block(after, kind);
      if (!text.empty()) {
        ASSERT_TRUE(mut.splice_text(id, 0, 0, text).ok());
      }
    });
    return id;
  }

  // The host's copy after applying every update the agent sent.
  crdt::Document& synced_host_doc() {
    for (; applied_updates_ < updates.size(); ++applied_updates_) {
      EXPECT_TRUE(host_doc_->apply_incremental(updates[applied_updates_]).ok());
    }
    return *host_doc_;
  }

  std::vector<fm::Block> blocks() { return *document_blocks(); }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const fm::Block& b : blocks()) out.push_back(b.text);
    return out;
  }
  // The id of the first block with this text.
  std::string id_of(std::string_view text) {
    for (const fm::Block& b : blocks()) {
      if (b.text == text) return b.id;
    }
    ADD_FAILURE() << "no block reads " << text;
    return {};
  }

  // ---- EditHost
  crdt::Document* document() override { return doc_ ? &*doc_ : nullptr; }
  vorn::Result<fm::BlockList> document_blocks() override {
    if (!doc_) return vorn::Error("no document");
    VORN_ASSIGN_OR_RETURN(auto model, fm::open(*doc_));
    return fm::materialize(*doc_, model);
  }
  std::optional<ActionContext>* document_context() override {
    return doc_ ? &doc_context : nullptr;
  }
  void clear_app_contexts() override { ++app_context_clears; }
  std::optional<RunRecord>& current_run() override { return run; }
  vorn::Status send_update(std::string bytes) override {
    updates.push_back(std::move(bytes));
    return {};
  }
  vorn::Status send_presence(vorn_wire::Location location,
                             vorn_wire::PresenceState state) override {
    presences.push_back({"", std::move(location), std::move(state)});
    return {};
  }
  vorn::Clock& clock() override { return clock_; }
  std::chrono::milliseconds pace() const override { return pace_ms; }
  const std::string& agent_name() const override { return name_; }
  const std::string& app_id() const override { return app_; }
  const std::optional<std::string>& record() const override { return record_; }
  bool stop_requested() const override { return stop; }

  std::optional<ActionContext> doc_context;
  bool stop = false;
  int app_context_clears = 0;
  std::optional<RunRecord> run;
  std::vector<std::string> updates;
  std::vector<vorn_wire::Presence> presences;
  std::chrono::milliseconds pace_ms{250};
  vorn::FakeClock clock_;
  std::optional<std::string> record_;

 private:
  std::optional<crdt::Document> host_doc_;
  std::optional<crdt::Document> doc_;
  size_t applied_updates_ = 0;
  std::string name_ = "Claude";
  std::string app_ = "word-processor";
};

inline std::chrono::milliseconds elapsed(const vorn::FakeClock& clock) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() -
                                                               vorn::Clock::Instant{});
}

}  // namespace vorn_agent::testing
