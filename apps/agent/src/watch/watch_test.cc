#include "apps/agent/src/watch/watch.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <map>
#include <ostream>

#include "apps/agent/src/execute/session_host.h"
#include "apps/agent/src/model/test_gateway.h"
#include "apps/agent/src/room/mutations.h"
#include "apps/agent/src/testing/session_test_util.h"
#include "host/folio/codecs/markdown.h"
#include "host/folio/doc_mut.h"
#include "host/folio/genesis.h"
#include "host/folio/test_util.h"
#include "host/ui/history_source.h"

namespace vorn_agent {
namespace {

using namespace vorn_wire;
using testing::SessionFixture;

// The gateway the watch steps are given; these sessions decide without a model.
ModelGateway& unused_gateway() {
  static vorn::FakeClock clock;
  static testing::ScriptedGateway gateway(clock);
  return gateway;
}

TEST_F(SessionFixture, WithoutADocumentTheDriverReasksThenGivesUp) {
  RoomSession session = join_with(config());
  at_broker();
  const auto start = clock_.now();
  WatchState state;
  auto status = run_watch_driver(session, state, unused_gateway());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(),
            "no participant answered with a document in 1s. Announced "
            "app=so.vorn.word-processor room=8b1c2e9a-0000-4000-8000-000000000001 and no record "
            "(an untitled document). The broker matches all three and drops what does not "
            "match, so if the app has a file open its record is `file:<path>` and this agent "
            "must be given the same one with --record.");
  EXPECT_GE(clock_.now() - start, std::chrono::milliseconds(1500));
  EXPECT_LT(clock_.now() - start, std::chrono::milliseconds(1700));
  size_t requests = 0;
  for (auto& m : at_broker()) requests += std::holds_alternative<DocumentRequest>(m);
  EXPECT_EQ(requests, 1u);  // at 800 ms; the next would be due at 1550 ms
  EXPECT_NE(log_.str().find("DEBUG vorn_agent::session: asked the room for the document again"),
            std::string::npos);
}

// Waiting for ever, the agent re-asks every 750 ms, but never while a message is still
// arriving.
TEST_F(SessionFixture, DocumentRerequestsKeepTheirPaceAndWaitForAnArrivingMessage) {
  SessionConfig c = config();
  c.await_document = vorn::Duration{};
  RoomSession session = join_with(c);
  at_broker();
  WatchState state;
  auto requests_at = [&](std::chrono::milliseconds total) {
    std::vector<int64_t> sent_at;
    const auto start = clock_.now();
    while (clock_.now() - start < total) {
      EXPECT_TRUE(rerequest_document_if_due(session.link, state).ok());
      for (auto& m : at_broker()) {
        if (std::holds_alternative<DocumentRequest>(m)) {
          sent_at.push_back(
              std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - start).count());
        }
      }
      clock_.advance(std::chrono::milliseconds(50));
    }
    return sent_at;
  };
  std::vector<int64_t> every_750;
  for (int64_t at = 750; at < 60'000; at += 750) every_750.push_back(at);
  EXPECT_EQ(requests_at(std::chrono::milliseconds(60'000)), every_750);

  // Half of a large snapshot has come in: however long the rest takes, nothing is asked.
  const std::string doc(64 * 1024, 'x');
  Bytes frame = encode(DocumentMutation{MutationKind::kOwnRoute,
                                        Route{"so.vorn.word-processor", kRoom, std::nullopt},
                                        Bytes(doc.begin(), doc.end()), "host"});
  const size_t half = frame.size() / 2;
  ASSERT_TRUE(
      vorn_wire::testing::deliver_bytes(*broker_, Bytes(frame.begin(), frame.begin() + half)));
  ASSERT_TRUE(session.link.wire.next_event(std::chrono::milliseconds(0)).ok());
  EXPECT_TRUE(session.link.wire.receiving());
  EXPECT_TRUE(requests_at(std::chrono::milliseconds(30'000)).empty());
  ASSERT_TRUE(
      vorn_wire::testing::deliver_bytes(*broker_, Bytes(frame.begin() + half, frame.end())));
  auto event = session.link.wire.next_event(std::chrono::milliseconds(0));
  ASSERT_TRUE(event.ok() && *event && (*event)->document_mutation());
  EXPECT_FALSE(session.link.wire.receiving());
  // The wait starts over from the last moment something was arriving.
  const auto after = requests_at(std::chrono::milliseconds(1'600));
  ASSERT_EQ(after.size(), 2u);
  EXPECT_GE(after[0], 700);
  EXPECT_LE(after[0], 800);
}

TEST_F(SessionFixture, AwaitMessageNamesTheRecord) {
  SessionConfig c = config();
  // The space in the path shows that the record is printed as one quoted text.
  c.record = "file:/tmp/a b.vwp";
  c.await_document = vorn::Duration::from_millis(60000);
  EXPECT_NE(await_document_message(c).find("in 60s. Announced app=so.vorn.word-processor "
                                           "room=8b1c2e9a-0000-4000-8000-000000000001 and "
                                           "record \"file:/tmp/a b.vwp\". The broker"),
            std::string::npos);
}

TEST_F(SessionFixture, ALostConnectionEndsTheDriver) {
  SessionConfig c = config();
  c.await_document = vorn::Duration{};  // wait forever
  RoomSession session = join_with(c);
  broker_.reset();
  WatchState state;
  auto status = run_watch_driver(session, state, unused_gateway());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "the broker closed the connection");
}

namespace fm = folio::model;
using namespace std::chrono_literals;

// A watching agent (settle and pace zero, no model) and the host's copy of the room's
// document, written by "alice", which takes in every update the agent sends.
class Watching : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    SessionConfig c = config();
    c.settle = vorn::Duration{};
    c.pace = vorn::Duration{};
    using namespace vorn_ui::permissions;  // what the command line admits
    c.permission_context = PermissionContext::from_capabilities(
        {IdentityCapability{"agent", c.name}}, {AdmissionCapability{c.app, c.name, "invited"}});
    session_.emplace(join_with(c));
    session_->catalogue.last_refresh = clock_.now() + std::chrono::hours(1);  // no broker host
  }
  // The host opens the room with the document written from `markdown`.
  void open(const char* markdown) {
    host_ = *fm::create_document(crdt::ActorId("alice"));
    edit([&](fm::DocMut& mut) {
      ASSERT_TRUE(folio::codecs::markdown::MarkdownCodec().import(mut, markdown).ok());
    });
  }
  // The host edits its copy (after taking in the agent's updates) and sends it whole.
  template <typename F>
  void edit(F&& change) {
    sync();
    fm::Model model = *fm::open(*host_);
    fm::IdGen ids = fm::seeded_id_gen(*host_, model);
    fm::DocMut mut(*host_, model, ids);
    change(mut);
    host_->commit(1);
    deliver_mutation(MutationKind::kOwnRoute, host_->save());
  }
  // Appends a paragraph reading `text` to the host's copy.
  void type(const std::string& text) {
    edit([&](fm::DocMut& mut) {
      auto id = mut.append_block_in(fm::Region::kBody, fm::kParagraph);
      ASSERT_TRUE(id.ok());
      ASSERT_TRUE(mut.splice_text(*id, 0, 0, text).ok());
    });
  }
  // Watch steps until the agent has nothing left to do; how many instructions it handled.
  int settle() {
    int handled = 0;
    for (int i = 0; i < 50; ++i) {
      auto step = watch_step(*session_, watch_, unused_gateway(), std::chrono::milliseconds(100));
      EXPECT_TRUE(step.ok()) << step.error().chain();
      if (!step.ok()) break;
      handled += *step;
      if (!*step && session_->link.wire.queued() == 0 && !readable()) break;
    }
    return handled;
  }
  // The host's Body after the agent's updates, one line per block: cells as
  // "T{n} r{row}c{col} {text}" with tables numbered in order of appearance,
  // a page break as "[break]" before the text.
  std::vector<std::string> layout() {
    sync();
    fm::Model model = *fm::open(*host_);
    std::vector<std::string> out;
    std::map<std::string, int> tables;
    auto blocks = fm::materialize(*host_, model);
    for (const fm::Block& b : *blocks) {
      std::string line;
      if (b.kind == fm::kCell) {
        auto table = std::string(b.attrs.text("table").value_or(""));
        auto it = tables.emplace(table, static_cast<int>(tables.size()) + 1).first;
        line = "T" + std::to_string(it->second) + " r" +
               std::to_string(b.attrs.integer("row").value_or(-1)) + "c" +
               std::to_string(b.attrs.integer("col").value_or(-1)) + " ";
      } else if (b.attrs.flag("page_break_before").value_or(false)) {
        line = "[break]";
      }
      out.push_back(line + b.text);
    }
    return out;
  }
  // Watch steps for `ms` of fake time; when (ms since the start) each instruction was
  // handled.
  std::vector<int64_t> idle(int ms) {
    std::vector<int64_t> handled_at;
    const auto start = clock_.now();
    const auto until = start + std::chrono::milliseconds(ms);
    for (int i = 0; i < 10'000 && clock_.now() < until; ++i) {
      const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - clock_.now());
      // A run's own waits take time too: what counts is when the step began.
      const auto began = clock_.now();
      auto step = watch_step(*session_, watch_, unused_gateway(),
                             std::min<std::chrono::nanoseconds>(left, 100ms));
      EXPECT_TRUE(step.ok()) << step.error().chain();
      if (!step.ok()) break;
      if (*step) {
        handled_at.push_back(
            std::chrono::duration_cast<std::chrono::milliseconds>(began - start).count());
      }
    }
    return handled_at;
  }
  // The host's last Body block, after the agent's updates.
  fm::Block last_block() {
    sync();
    fm::Model model = *fm::open(*host_);
    return fm::materialize(*host_, model)->back();
  }
  // Types `text` at the end of block `id` of the host's copy.
  void type_into(const std::string& id, const std::string& text) {
    sync();
    fm::Model model = *fm::open(*host_);
    size_t chars = 0;
    for (const fm::Block& b : *fm::materialize(*host_, model)) {
      if (b.id == id) chars = b.chars;
    }
    edit([&](fm::DocMut& mut) { ASSERT_TRUE(mut.splice_text(id, chars, 0, text).ok()); });
  }
  size_t decisions() const {
    size_t n = 0;
    for (size_t at = 0; (at = log_.str().find("decided_by=", at)) != std::string::npos; ++at) ++n;
    return n;
  }

  std::optional<RoomSession> session_;
  WatchState watch_;
  std::optional<crdt::Document> host_;
  // Asks without blocking and without reading anything. A closed connection also counts as
  // readable, so settle takes another step and meets the error there.
  bool readable() {
    pollfd p{session_->link.wire.manager().fd(), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }
  // Applies the agent's document updates in the order sent. Other messages taken from the broker
  // here are dropped, so a test that wants them must read them earlier.
  void sync() {
    for (const Message& m : at_broker()) {
      if (const auto* update = std::get_if<DocumentUpdate>(&m)) {
        ASSERT_TRUE(
            host_->apply_incremental(std::string(update->bytes.begin(), update->bytes.end())).ok());
      }
    }
  }
};

TEST_F(Watching, AnInsertedTableLandsWhereTheInstructionWas) {
  open("Intro\n\nMore\n\nClaude: insert a table\n\nOutro\n");
  EXPECT_EQ(settle(), 1);
  // The 2 by 2 table stands in place of the instruction paragraph, between its former neighbours.
  EXPECT_EQ(layout(), (std::vector<std::string>{"Intro", "More", "T1 r0c0 ", "T1 r0c1 ", "T1 r1c0 ",
                                                "T1 r1c1 ", "Outro"}));
}

TEST_F(Watching, ATableThatOpensTheDocumentIsLeftWhole) {
  open("| a | b |\n| --- | --- |\n| c | d |\n\nClaude: insert a table\n\nOutro\n");
  EXPECT_EQ(settle(), 1);
  // The existing table keeps its four cells and its text, and the new one appears as a second
  // table instead of extending it.
  EXPECT_EQ(layout(),
            (std::vector<std::string>{"T1 r0c0 a", "T1 r0c1 b", "T1 r1c0 c", "T1 r1c1 d",
                                      "T2 r0c0 ", "T2 r0c1 ", "T2 r1c0 ", "T2 r1c1 ", "Outro"}));
}

TEST_F(Watching, APageBreakAsTheFirstParagraphLeavesNoInstructionBehind) {
  open("Claude: insert a page break\n\nChapter two\n");
  EXPECT_EQ(settle(), 1);
  EXPECT_EQ(layout(), (std::vector<std::string>{"[break]", "Chapter two"}));
  type("A later line.");
  // The added line makes the agent search the document again, so an instruction left in the first
  // paragraph would be handled here and logged as a second decision.
  EXPECT_EQ(settle(), 0);
  EXPECT_EQ(decisions(), 1u);
}

TEST_F(Watching, ANewInstructionBelowARefusalIsCarriedOut) {
  open("Intro\n\nClaude: make me a sandwich\n");
  // A refusal counts as handled too.
  EXPECT_EQ(settle(), 1);
  // The reply opens with the agent's name just as an instruction does, yet it must neither be
  // taken for one nor hide the one typed below it.
  const std::string reply = "Claude: I can't \"make me a sandwich\", so I haven't done any of it.";
  EXPECT_EQ(layout(), (std::vector<std::string>{"Intro", reply}));
  type("Claude: insert a table");
  EXPECT_EQ(settle(), 1);
  EXPECT_EQ(layout(), (std::vector<std::string>{"Intro", reply, "T1 r0c0 ", "T1 r0c1 ", "T1 r1c0 ",
                                                "T1 r1c1 "}));
}

// An operation the agent performs on the document itself is seen as its direct edits are:
// its caret in the instruction paragraph and the operation's activity, started then finished.
TEST_F(Watching, AnOperationOnTheDocumentShowsTheAgentAtWork) {
  open("| a | b |\n| --- | --- |\n| c | d |\n\nClaude: add a row to the table\n");
  const std::string instruction = last_block().id;
  EXPECT_EQ(settle(), 1);
  std::vector<std::string> seen;
  for (const Message& m : at_broker()) {
    const auto* presence = std::get_if<Presence>(&m);
    if (!presence) continue;
    const auto* at = std::get_if<ParagraphLocation>(&presence->location);
    if (at && at->id == instruction && std::holds_alternative<Caret>(presence->state)) {
      seen.push_back("caret");
    }
    const auto* activity = std::get_if<ActivityRecord>(&presence->state);
    if (activity && activity->action_id.ends_with("#append-row")) {
      seen.push_back(activity->label +
                     (std::holds_alternative<ActivityStarted>(activity->state)    ? " started"
                      : std::holds_alternative<ActivityFinished>(activity->state) ? " finished"
                                                                                  : " other"));
    }
  }
  EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + std::min<size_t>(seen.size(), 3)),
            (std::vector<std::string>{"Add row started", "caret", "Add row finished"}));
}

const std::vector<std::string> kTable = {"T1 r0c0 ", "T1 r0c1 ", "T1 r1c0 ", "T1 r1c1 "};

TEST_F(Watching, TwoInstructionsAlreadyInTheDocumentAreBothCarriedOut) {
  open("Claude: insert a page break\n\nMiddle\n\nClaude: insert a table\n");
  EXPECT_EQ(settle(), 2);
  std::vector<std::string> want = {"[break]", "Middle"};
  want.insert(want.end(), kTable.begin(), kTable.end());
  EXPECT_EQ(layout(), want);
}

// A person's edit makes the agent's reply theirs again: a paragraph addressed to the
// agent that was already handled, which must not hold up what comes after it.
TEST_F(Watching, AnEditedReplyDoesNotHoldUpNewInstructions) {
  open("Intro\n\nClaude: make me a sandwich\n");
  EXPECT_EQ(settle(), 1);
  const fm::Block reply = last_block();
  type_into(reply.id, " Thanks anyway.");
  EXPECT_EQ(settle(), 0);
  type("Claude: insert a page break");
  type("Claude: insert a table");
  // The second may have come in while the first ran: then it waits out a live typist's
  // second.
  EXPECT_EQ(idle(30'000).size(), 2u);
  std::vector<std::string> want = {"Intro", reply.text + " Thanks anyway.", "[break]"};
  want.insert(want.end(), kTable.begin(), kTable.end());
  EXPECT_EQ(layout(), want);
}

// Typed a few characters at a time, an instruction is taken whole: nothing happens
// while the person types, and it is acted on a second after the last keystroke.
TEST_F(Watching, AnInstructionTypedLiveIsTakenWholeOnceTheTypingStops) {
  open("Intro\n");
  type("Claude:");
  EXPECT_TRUE(idle(150).empty());
  const std::string id = last_block().id;
  for (const char* keys : {" ins", "ert ", "a ta", "ble"}) {
    type_into(id, keys);
    EXPECT_TRUE(idle(150).empty()) << keys;
  }
  const auto handled = idle(2000);
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_GE(handled[0], 1000 - 150);
  EXPECT_LE(handled[0], 1000);
  std::vector<std::string> want = {"Intro"};
  want.insert(want.end(), kTable.begin(), kTable.end());
  EXPECT_EQ(layout(), want);
}

TEST_F(Watching, TheBarePrefixIsNeverActedOn) {
  open("Intro\n\nClaude:\n\nClaude: insert a table\n");
  EXPECT_EQ(idle(3000).size(), 1u);
  EXPECT_EQ(layout().at(1), "Claude:");
  EXPECT_EQ(decisions(), 1u);
}

// Nothing else happens in the room: the instruction is still acted on once it has been
// left alone for the settle time.
TEST_F(Watching, AQuietDocumentGetsItsInstructionActedOnAfterTheSettleTime) {
  session_->link.config.settle = vorn::Duration::from_millis(1000);
  open("Claude: insert a table\n");
  const auto handled = idle(3000);
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_GE(handled[0], 1000);
  EXPECT_LE(handled[0], 1100);
  EXPECT_EQ(layout(), kTable);
}

// What a run can change and an undo must give back: every block but the agent's and the
// person's paragraphs (ids, kinds, texts, attributes and marks) and every style.
struct Content {
  struct Part {
    fm::Block block;
    std::vector<crdt::Mark> marks;
    bool operator==(const Part&) const = default;
  };
  std::vector<Part> blocks;
  std::vector<std::pair<std::string, std::optional<fm::Attrs>>> styles;
  bool operator==(const Content&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Content& c) {
  for (const Content::Part& p : c.blocks) {
    out << "\n  " << p.block.id << " " << p.block.kind << " \"" << p.block.text
        << "\" attrs=" << p.block.attrs.entries().size() << " marks=" << p.marks.size();
  }
  return out << "\n  styles=" << c.styles.size();
}

class Undoing : public Watching {
 protected:
  static constexpr const char* kPerson = "Words a person wrote.";
  Content content() {
    sync();
    fm::Model model = *fm::open(*host_);
    Content c;
    for (const fm::Block& b : *fm::materialize(*host_, model)) {
      if (b.text.starts_with("Claude:") || b.text == kPerson) continue;
      auto text = fm::block_obj(*host_, model, b.id);
      c.blocks.push_back({b, text ? host_->marks(*text) : std::vector<crdt::Mark>{}});
    }
    for (const std::string& id : fm::style_ids(*host_, model)) {
      if (!fm::style_is_tombstoned(*host_, model, id)) {
        c.styles.emplace_back(id, fm::style_props(*host_, model, id));
      }
    }
    return c;
  }
  bool no_reply() {
    for (const std::string& line : layout()) {
      if (line.find("Claude:") != std::string::npos) return false;
    }
    return true;
  }
};

// A record another participant wrote in the agent's name, naming the person's own change,
// is not the agent's run: nothing of the person's is taken back.
TEST_F(Undoing, ARunRecordForgedInTheAgentsNameIsNeverUndone) {
  open("Intro\n");
  type(kPerson);
  const std::string typed = host_->heads().front().to_hex();
  edit([&](fm::DocMut&) {
    vorn_ui::history_source::runs::RunDetails forged{"add a row",  crdt::ActorId("Claude").to_hex(),
                                                     std::nullopt, "add a row",
                                                     "",           std::string("agent-run:x")};
    ASSERT_TRUE(vorn_ui::history_source::runs::record_run_with_details(
                    *host_, forged, {{"so.vorn.word-processor", "", "Add row", typed}})
                    .ok());
  });
  type("Claude: undo");
  EXPECT_EQ(settle(), 1);
  EXPECT_EQ(layout(),
            (std::vector<std::string>{"Intro", kPerson, "Claude: I have no run here to undo."}));
}

class UndoingEach : public Undoing, public ::testing::WithParamInterface<const char*> {};

// Each local edit the keyword vocabulary plans, then a person's words, then "undo": the
// document is as it was before the run, with the person's words; an undo of the undo
// gives the run back.
TEST_P(UndoingEach, TakesTheRunBackAndGivesItBackAroundAPersonsWords) {
  open((std::string("# Trip notes\n\nIntroduction\n\n| Owner | Task |\n| --- | --- |\n"
                    "| Ada | Copy |\n\n- Alpha: Ada\n- Beta: Grace\n\nClaude: ") +
        GetParam() + "\n")
           .c_str());
  const Content before = content();
  ASSERT_EQ(settle(), 1);
  const Content after_run = content();
  ASSERT_NE(after_run, before) << "the run changed nothing: " << layout().back();
  ASSERT_TRUE(no_reply()) << layout().back();
  type(kPerson);
  type("Claude: undo");
  ASSERT_EQ(settle(), 1);
  EXPECT_EQ(content(), before);
  EXPECT_TRUE(no_reply()) << layout().back();
  const auto lines = layout();
  EXPECT_NE(std::find(lines.begin(), lines.end(), kPerson), lines.end());
  type("Claude: undo that");
  ASSERT_EQ(settle(), 1);
  EXPECT_EQ(content(), after_run);
  EXPECT_TRUE(no_reply()) << layout().back();
}

INSTANTIATE_TEST_SUITE_P(LocalEdits, UndoingEach,
                         ::testing::Values("turn the bullets into a table",
                                           "add a row to the table", "add a column to the table",
                                           "delete the table", "delete the first row of the table",
                                           "insert a table", "insert a page break",
                                           "remove bold from heading1", "center trip notes"));

TEST_F(Undoing, NothingToUndoGetsASentence) {
  open("Intro\n\nClaude: undo\n");
  EXPECT_EQ(settle(), 1);
  EXPECT_EQ(layout(), (std::vector<std::string>{"Intro", "Claude: I have no run here to undo."}));
  type("Claude: undo the sandwich");
  EXPECT_EQ(settle(), 1);
  EXPECT_EQ(layout().back(),
            "Claude: I have no run here whose instruction holds \"the sandwich\" to undo.");
}

// Watch steps over a host's document, with the catalogue refresh out of the way.
class Watch : public SessionFixture {
 protected:
  void start(vorn::Duration settle = {}) {
    SessionConfig c = config();
    c.settle = settle;
    session_.emplace(join_with(c));
    session_->catalogue.last_refresh = clock_.now() + std::chrono::hours(1);
    at_broker();
  }
  bool step() {
    auto handled = watch_step(*session_, watch_, unused_gateway(), std::chrono::milliseconds(100));
    EXPECT_TRUE(handled.ok()) << handled.error().chain();
    return handled.ok() && *handled;
  }
  void send_whole() { deliver_mutation(MutationKind::kOwnRoute, host_.doc.save()); }
  void send_changes() { deliver_mutation(MutationKind::kOtherRoute, host_.doc.save_incremental()); }

  folio::testing::Fixture host_;
  std::optional<RoomSession> session_;
  WatchState watch_;
};

TEST_F(Watch, ASettledInstructionIsDecidedAndLoggedOnce) {
  start();
  host_.add("Notes");
  const std::string block = host_.add("  Claude:  Make me a SANDWICH ");
  send_whole();
  EXPECT_TRUE(step());
  EXPECT_TRUE(logged("INFO vorn_agent::session: switched off block=" + block +
                     " asked=make me a sandwich steps=1 offers=0 decided_by=keywords live=false"))
      << log();
  ASSERT_TRUE(watch_.last_decision.has_value());
  EXPECT_FALSE(watch_.last_decision->by_model());
  EXPECT_TRUE(watch_.instructions.is_handled(block));
  // Nothing here makes sandwiches: the reply replaces the instruction and goes to the room.
  auto text = folio::model::block_text(session_->replicas.document()->doc,
                                       *session_->replicas.document_model(), block);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->rfind("Claude: I can't \"", 0), 0u) << *text;
  EXPECT_NE(text->find("so I haven't done any of it."), std::string::npos) << *text;
  size_t updates = 0;
  for (auto& m : at_broker()) updates += std::holds_alternative<DocumentUpdate>(m);
  EXPECT_GE(updates, 1u);
  EXPECT_FALSE(watch_.execution.current_run.has_value());  // closed

  // Rewriting the handled paragraph into a new instruction does not act again.
  ASSERT_TRUE(host_.mut.splice_text(block, 0, 100, "Claude: something else").ok());
  send_changes();
  EXPECT_FALSE(step());
}

// One run at a time, in document order; after each run the agent looks again at once,
// passing over what it handled, also a reply a person has since made theirs.
TEST_F(Watch, InstructionsAreTakenInDocumentOrderPassingOverHandledOnes) {
  start();
  const std::string first = host_.add("Claude: one");
  const std::string second = host_.add("Claude: two");
  const std::string third = host_.add("Claude: three");
  const std::string fourth = host_.add("Claude: four");
  send_whole();
  EXPECT_TRUE(step());
  EXPECT_TRUE(watch_.instructions.is_handled(first));
  EXPECT_FALSE(watch_.instructions.is_handled(second));
  EXPECT_TRUE(step());  // no change needed
  EXPECT_TRUE(watch_.instructions.is_handled(second));
  // Someone types into the second's reply: theirs again, yet handled, and passed over.
  ASSERT_TRUE(host_.mut.splice_text(second, 11, 0, " now").ok());
  send_changes();
  EXPECT_TRUE(step());
  EXPECT_TRUE(watch_.instructions.is_handled(third));
  EXPECT_TRUE(step());
  EXPECT_TRUE(watch_.instructions.is_handled(fourth));
  EXPECT_FALSE(step());
}

TEST_F(Watch, AnInstructionIsActedOnOnceUnchangedForTheSettleTimeWithoutAnotherChange) {
  start(vorn::Duration::from_millis(500));
  const std::string block = host_.add("Claude: go");
  send_whole();
  const auto seen = clock_.now();
  EXPECT_FALSE(step());  // first sight: pending
  clock_.advance(std::chrono::milliseconds(300));
  host_.add("typing elsewhere");
  send_changes();
  EXPECT_FALSE(step());  // a check of the unchanged paragraph does not restart its wait
  while (clock_.now() - seen < std::chrono::milliseconds(500)) EXPECT_FALSE(step());
  EXPECT_EQ(clock_.now() - seen, std::chrono::milliseconds(500));
  EXPECT_TRUE(step());  // a quiet document: the watch step's own wake-up
  EXPECT_TRUE(watch_.instructions.is_handled(block));
}

TEST_F(Watch, AChangeRefreshesTheCatalogueFirst) {
  start();
  session_->catalogue.last_refresh.reset();
  host_.add("just text");
  send_whole();
  deliver(CatalogueAnswer{1, CataloguePage{}});
  EXPECT_FALSE(step());
  EXPECT_EQ(session_->catalogue.last_refresh, clock_.now());
}

}  // namespace
}  // namespace vorn_agent
