// vorn-room: a scriptable room participant that hosts a word-processor document
// (`host`), serves it to a browser (`web`), publishes scripted actions as a provider
// (`provide`) or prints a saved document (`dump`).
#include <poll.h>
#include <signal.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cstdlib>
#include <iostream>

#include "host/common/cli_usage.h"
#include "host/common/log.h"
#include "host/common/utf8.h"
#include "host/common/uuid.h"
#include "host/common/version.h"
#include "host/ui/collaboration.h"
#include "host/wire/codec.h"
#include "host/wire/connection.h"
#include "host/wire/frame.h"
#include "tools/room/chat_host.h"
#include "tools/room/dump.h"
#include "tools/room/files.h"
#include "tools/room/person_script.h"
#include "tools/room/photos_fixture.h"
#include "tools/room/provide_loop.h"
#include "tools/room/provider.h"
#include "tools/room/room_host.h"
#include "tools/room/task_submit.h"
#include "tools/room/undo_run.h"
#include "tools/room/web/run_web.h"

namespace {

using vorn_room::Outgoing;
using vorn_ui::collaboration::CollaborationManager;

constexpr char kTarget[] = "vorn_room";

// The handler does nothing but store this flag, which keeps it within what a signal handler may
// do. The loops of the subcommands look at it and leave in order, so a host stopped with SIGINT or
// SIGTERM still writes its outputs.
std::atomic<bool> g_stop{false};
void on_signal(int) { g_stop = true; }

// The values of the command line in one struct, which works because a process runs a single
// subcommand; host and web even share markdown and load. Plain strings use empty for an option
// that was not given. The optional members keep absence apart from a real value: without
// exit_after_idle_ms a host has no idle limit, while 0 is a limit of no wait.
struct Options {
  std::string endpoint;
  std::string workspace;
  std::string app = "so.vorn.word-processor";
  std::optional<std::string> record;
  std::string name = "Writer";
  // host
  std::string markdown, load;
  std::optional<std::string> type;
  int64_t type_after_ms = 0;
  std::string script;  // a person's edits (person_script.h)
  std::optional<std::string> append;
  int64_t append_after_ms = 0;
  std::optional<int64_t> exit_after_idle_ms;
  std::string markdown_out, save;
  std::string chat, photos, json_out;  // --chat, --photos: a chat or a photo library instead
  // provide
  std::string actions;
  std::optional<int64_t> provide_idle_ms;
  // task
  std::string agent, title;
  std::optional<std::string> context;
  bool model_permitted = false;
  std::optional<int64_t> cancel_after_ms;
  std::optional<std::string> raw_envelope;
  // web
  std::string listen = "127.0.0.1:0";
  // undo
  std::string undo_run;
  // dump
  std::string dump_file;
  bool json = false;
};

// Returns the exit code as well as printing, so a caller can write return fail(...). Code 1 is for
// work that failed; usage errors found in main end with 2.
int fail(const vorn::Error& e) {
  std::cerr << "Error: " << e.detailed() << "\n";
  return 1;
}

// Takes the batch by value because each message is moved out of it. The first failure ends the
// loop, and the messages after it are dropped with the batch.
vorn::Status send_all(CollaborationManager& mgr, std::vector<Outgoing> out) {
  for (Outgoing& o : out) {
    VORN_TRY(o.to ? mgr.send_to_route(*o.to, std::move(o.message))
                  : mgr.send(std::move(o.message)));
  }
  return {};
}

// An endpoint on the command line wins over the environment. Without one, the process expects its
// parent to have left an open broker connection and to have put the descriptor's number into the
// variable.
vorn::Result<vorn::UniqueFd> connect(const Options& o) {
  if (!o.endpoint.empty()) {
    auto fd = vorn_wire::connect_unix(o.endpoint);
    if (!fd.ok()) return vorn::Error("connect to the broker at " + o.endpoint, fd.take_error());
    return fd;
  }
  const char* inherited = std::getenv("VORN_SVC_COLLAB_FD");
  if (inherited == nullptr)
    return vorn::Error("no broker: give --endpoint or set VORN_SVC_COLLAB_FD");
  char* end = nullptr;
  long fd = std::strtol(inherited, &end, 10);
  // end at the start means there were no digits, and a character left at end means trailing text,
  // so "7" passes and "7x" does not. 0 to 2 are the standard streams. The upper bound keeps the
  // cast to int in range and also catches the value strtol returns on overflow.
  if (end == inherited || *end != '\0' || fd < 3 || fd > 1'000'000) {
    return vorn::Error("VORN_SVC_COLLAB_FD is not a file descriptor number: " +
                       std::string(inherited));
  }
  return vorn::UniqueFd(static_cast<int>(fd));
}

// The route the options name, in the room given by --workspace.
vorn::Result<vorn_wire::Route> route_of(const Options& o) {
  // The route carries the id as the parsed UUID prints it, not as it was typed, because routes are
  // compared as values when updates are merged.
  auto room = vorn::Uuid::parse(o.workspace);
  if (!room) return vorn::Error("--workspace is not a UUID: " + o.workspace);
  return vorn_wire::Route{o.app, room->to_string(), o.record};
}

// Connects to the broker and joins `route` as a participant of `kind`.
vorn::Result<CollaborationManager> join(const Options& o, const vorn_wire::Route& route,
                                        const char* kind) {
  // Here run_provide passes "provider" and the other callers pass "app". The descriptor moves into
  // the manager, so nothing else may use it afterwards.
  VORN_ASSIGN_OR_RETURN(auto fd, connect(o));
  VORN_ASSIGN_OR_RETURN(auto mgr, CollaborationManager::for_route_from(std::move(fd), route, o.name,
                                                                       kind, std::nullopt));
  VORN_TRY(mgr.join_route(route));
  return mgr;
}

// The overloads of write_outputs let serve stay one template: the host's type picks what is
// written besides --save, markdown for this one and JSON for the chat and photos hosts. The host
// is not const because saving is not a const operation. A failed first file means the second is
// not written.
vorn::Status write_outputs(vorn_room::RoomHost& host, const Options& o) {
  if (!o.markdown_out.empty()) {
    VORN_TRY(vorn_room::write_file(o.markdown_out, host.markdown()));
  }
  if (!o.save.empty()) VORN_TRY(vorn_room::write_file(o.save, host.save()));
  return {};
}

vorn::Status write_outputs(vorn_room::PhotosHost& host, const Options& o) {
  if (!o.json_out.empty()) VORN_TRY(vorn_room::write_file(o.json_out, host.fixture_json()));
  if (!o.save.empty()) VORN_TRY(vorn_room::write_file(o.save, host.save()));
  return {};
}

vorn::Status write_outputs(vorn_room::ChatHost& host, const Options& o) {
  if (!o.json_out.empty()) {
    VORN_TRY(vorn_room::write_file(o.json_out, host.fixture_json().dump(2) + "\n"));
  }
  if (!o.save.empty()) VORN_TRY(vorn_room::write_file(o.save, host.save()));
  return {};
}

vorn::Result<vorn_room::RoomHost> build_host(const Options& o, const vorn_wire::Route& route,
                                             const vorn::Clock& clock) {
  // --load is looked at first, so o.markdown is read only without it; the option groups of host
  // and web already refuse the two together. The images are looked up beside the markdown file,
  // whereas a saved document is built from its bytes alone.
  if (!o.load.empty()) {
    VORN_ASSIGN_OR_RETURN(auto bytes, vorn_room::read_file(o.load, vorn_room::kMaxDocumentBytes));
    return vorn_room::RoomHost::from_saved(o.name, route, bytes).context("--load " + o.load);
  }
  VORN_ASSIGN_OR_RETURN(auto text,
                        vorn_room::read_file(o.markdown, folio::codecs::markdown::kMaxInputBytes));
  // A NUL is valid UTF-8, so it needs its own test. Together the two tests stop most binary files
  // given by mistake before the markdown parser sees them.
  if (!vorn::utf8::is_valid(text) || text.find('\0') != std::string::npos) {
    return vorn::Error("--markdown " + o.markdown + " is not UTF-8 text");
  }
  return vorn_room::RoomHost::from_markdown(o.name, route, text, clock,
                                            vorn_room::images_beside(o.markdown));
}

// Handles one batch of room events; false when the connection is gone.
template <typename Host>
vorn::Status handle_events(CollaborationManager& mgr, Host& host, vorn::Clock::Instant& last_update,
                           const vorn::Clock& clock) {
  // An error from poll ends the session, but an update that does not apply is logged and skipped,
  // so bad bytes from one participant cannot stop the host for the others. Answers gather in out
  // and leave after the batch, each snapshot holding the document as merged up to its request.
  VORN_ASSIGN_OR_RETURN(auto events, mgr.poll());
  std::vector<Outgoing> out;
  for (const auto& event : events) {
    if (const auto* m = event.document_mutation()) {
      // Set before the merge, so an update for another route or one that fails to apply restarts
      // the idle time too. What counts is that the room is active.
      last_update = clock.now();
      auto lines = host.on_mutation(*m, out);
      if (!lines.ok()) {
        vorn::log::warn(kTarget, "ignored a document update that does not apply",
                        {{"error", lines.error().chain()}, {"sender", m->sender}});
        continue;
      }
      // std::endl flushes each line, so a program reading through a pipe sees a change when it is
      // applied and not when a buffer fills.
      for (const std::string& line : *lines) std::cout << line << std::endl;
    } else if (const auto* r = event.get<vorn_wire::SnapshotRequest>()) {
      if (auto answer = host.on_snapshot_request(*r)) out.push_back(std::move(*answer));
    } else if (const auto* refusal = event.get<vorn_wire::Refusal>()) {
      vorn::log::warn(kTarget, "the broker refused a message: " + refusal->reason,
                      {{"kind", refusal->kind}});
    }
  }
  return send_all(mgr, std::move(out));
}

// Declared ahead because serve_fixture and run_host call it before its definition.
template <typename Host>
int serve(const Options& o, const vorn_wire::Route& route, const vorn::Clock& clock, Host* host);

// Seeds a Host from the fixture FILE and serves it.
template <typename Host>
int serve_fixture(const Options& o, const std::string& file, size_t max_bytes,
                  const vorn_wire::Route& route, const vorn::Clock& clock) {
  auto fixture = vorn_room::read_file(file, max_bytes);
  if (!fixture.ok()) return fail(fixture.error());
  // The host lives in this frame and serve works on a pointer to it, so this call must not return
  // before the session is over.
  auto host = Host::from_fixture(o.name, route, *fixture, clock);
  if (!host.ok()) return fail(vorn::Error(host.error()).context("load the fixture " + file));
  return serve(o, route, clock, &*host);
}

int run_host(const Options& o) {
  auto route = route_of(o);
  if (!route.ok()) return fail(route.error());
  for (const std::string* out : {&o.save, &o.markdown_out, &o.json_out}) {
    // Empty means the output was not asked for. It has to be skipped, since check_writable would
    // otherwise test the current folder for it.
    if (out->empty()) continue;
    if (auto s = vorn_room::check_writable(*out); !s.ok()) return fail(s.error());
  }
  vorn::SystemClock clock;
  if (!o.chat.empty()) {
    return serve_fixture<vorn_room::ChatHost>(o, o.chat, vorn_room::kMaxDocumentBytes, *route,
                                              clock);
  }
  if (!o.photos.empty()) {
    return serve_fixture<vorn_room::PhotosHost>(o, o.photos, vorn_room::kMaxFixtureBytes, *route,
                                                clock);
  }
  auto host = build_host(o, *route, clock);
  if (!host.ok()) return fail(host.error());
  return serve(o, *route, clock, &*host);
}

// Joins the route with `host` and serves the room until idle or stopped.
template <typename Host>
int serve(const Options& o, const vorn_wire::Route& route, const vorn::Clock& clock, Host* host) {
  // Taken before joining, so that a document too large for the room or unable to load again is
  // refused while the room has not yet heard of this host. The loop below just reads the messages;
  // they are moved out when sent after the join.
  auto announce = host->on_join();
  for (const Outgoing& message : announce) {
    const auto* snapshot = std::get_if<vorn_wire::DocumentSnapshot>(&message.message);
    if (!snapshot) continue;
    // As the broker passes it on: the frame with its route and the sender's id.
    const size_t frame = vorn_wire::encode(message.message).size() + o.name.size();
    // With the default name Writer, an encoding 5 bytes under the limit is refused: the 6 bytes of
    // the name put it 1 byte over.
    if (frame > vorn_wire::kMaxFrameBytes) {
      return fail(vorn::Error("the document saves to " + std::to_string(snapshot->bytes.size()) +
                              " bytes, a message of " + std::to_string(frame) +
                              " bytes, more than the room passes in one message (" +
                              std::to_string(vorn_wire::kMaxFrameBytes) + " bytes)"));
    }
    // Whoever receives it loads it with the same store: what would not load is not sent.
    auto again = crdt::Document::load(std::string_view(
        reinterpret_cast<const char*>(snapshot->bytes.data()), snapshot->bytes.size()));
    if (!again.ok()) {
      return fail(vorn::Error("the document would not load again, so the room cannot take it: " +
                              again.error().message()));
    }
  }
  std::optional<vorn_room::PersonScript> script;
  // The script is read and parsed before the join as well, so a mistake in it ends the run without
  // a half-played session in the room.
  if constexpr (std::is_same_v<Host, vorn_room::RoomHost>) {
    if (!o.script.empty()) {
      auto text = vorn_room::read_file(o.script, vorn_room::kMaxScriptBytes);
      if (!text.ok()) return fail(text.error());
      auto steps = vorn_room::parse_person_script(*text);
      if (!steps.ok()) return fail(steps.error());
      script.emplace(std::move(*steps));
    }
  }
  auto mgr = join(o, route, "app");
  if (!mgr.ok()) return fail(mgr.error());
  if (auto s = send_all(*mgr, std::move(announce)); !s.ok()) return fail(s.error());
  vorn::log::info(kTarget, "hosting the document", {{"room", route.room_id}, {"name", o.name}});

  const auto joined = clock.now();
  auto last_update = joined;
  // An edit that was not asked for starts out as done, so the idle test below can ask one question
  // of both cases.
  bool typed = !o.type.has_value();
  bool appended = !o.append.has_value();
  // Failures of the room are kept here and leave the loop by break, so the outputs are still
  // written with what was merged until then. A failure to make an edit returns at once instead and
  // writes nothing.
  vorn::Status outcome;
  while (!g_stop) {
    outcome = handle_events(*mgr, *host, last_update, clock);
    if (!outcome.ok()) break;
    // Read after the events are handled, so the idle time is measured from the latest update to a
    // moment after it. The edits of this pass share the one reading.
    auto now = clock.now();
    // This must be if constexpr: ChatHost has no type_paragraph or append_to_last_paragraph, so an
    // ordinary if would not compile for it.
    if constexpr (std::is_same_v<Host, vorn_room::RoomHost>) {
      // The delay counts from the join, not from the start of the program. With a delay of 0 the
      // paragraph goes out in the first pass, and when several edits fall due together their order
      // here decides: the paragraph, then the script, then the append.
      if (!typed && now - joined >= std::chrono::milliseconds(o.type_after_ms)) {
        auto update = host->type_paragraph(*o.type, clock);
        if (!update.ok()) return fail(update.error());
        if (outcome = send_all(*mgr, {std::move(*update)}); !outcome.ok()) break;
        typed = true;
        std::cout << "typed a paragraph" << std::endl;
      }
      if (script && !script->done()) {
        auto updates = script->advance(*host, clock);
        if (!updates.ok()) return fail(updates.error());
        if (outcome = send_all(*mgr, std::move(*updates)); !outcome.ok()) break;
        if (script->done()) {
          std::cout << "played the script" << std::endl;
          last_update = now;  // the idle time runs from here
        }
      }
      if (!appended && now - joined >= std::chrono::milliseconds(o.append_after_ms)) {
        auto update = host->append_to_last_paragraph(*o.append, clock);
        if (!update.ok()) return fail(update.error());
        if (outcome = send_all(*mgr, {std::move(*update)}); !outcome.ok()) break;
        appended = true;
        std::cout << "appended to a paragraph" << std::endl;
      }
    }
    // Idle once all it sent has left: a large snapshot takes a while to write.
    const bool sending = mgr->queued_bytes() > 0;
    if (sending) last_update = now;
    // Pending edits hold the exit back however quiet the room is. With --type-after-ms 3000 and
    // --exit-after-idle-ms 1000, the host is idle after 1 s but stays until the paragraph has been
    // typed at 3 s.
    if (typed && appended && (!script || script->done()) && o.exit_after_idle_ms &&
        now - last_update >= std::chrono::milliseconds(*o.exit_after_idle_ms)) {
      break;
    }
    // The wait is at most 20 ms, so delays, script steps and g_stop are looked at about that often
    // in a silent room. POLLOUT is asked for just while bytes are queued; a socket with room to
    // write would otherwise end each wait at once and make the loop spin.
    pollfd p{mgr->fd(), static_cast<short>(sending ? POLLIN | POLLOUT : POLLIN), 0};
    ::poll(&p, 1, 20);
  }
  (void)mgr->flush_for(std::chrono::milliseconds(1000));
  // A failed write is reported in place of a room failure kept in outcome; the exit code is 1 for
  // either.
  if (auto s = write_outputs(*host, o); !s.ok()) return fail(s.error());
  return outcome.ok() ? 0 : fail(outcome.error());
}

// Options of `host` that do not go together; sets the app of --chat and --photos
// when --app was not given.
std::optional<std::string> host_misuse(Options& o, bool app_given) {
  const bool chat = !o.chat.empty(), photos = !o.photos.empty();
  // With neither option given these two name photos, which has no effect because they are read
  // just inside the branch below.
  const char* source = chat ? "--chat" : "--photos";
  const char* wanted = chat ? "so.vorn.chat" : "so.vorn.photos";
  if (chat || photos) {
    // A given app is compared and not replaced, so --chat with --app so.vorn.photos ends with
    // "--chat needs --app so.vorn.chat" instead of silently hosting on another route.
    if (!app_given) o.app = wanted;
    if (o.app != wanted) return std::string(source) + " needs --app " + wanted;
    if (o.type)
      return std::string(source) + " hosts no word-processor document: --type does not apply";
    if (!o.markdown_out.empty()) {
      return std::string(source) +
             " hosts no word-processor document: --markdown-out does not apply";
    }
  } else if (!o.json_out.empty()) {
    return "--json-out applies to --chat and --photos; use --markdown-out or --save";
  }
  return std::nullopt;
}

int run_provide(const Options& o) {
  auto route = route_of(o);
  if (!route.ok()) return fail(route.error());
  // The actions are read and parsed before the join, so a faulty file never puts a provider
  // without actions into the room.
  auto text = vorn_room::read_file(o.actions, vorn_room::kMaxScriptBytes);
  if (!text.ok()) return fail(text.error());
  auto script = vorn_room::parse_provider_script(*text);
  if (!script.ok()) {
    return fail(
        vorn::Error("the actions file " + o.actions + " does not read: " + script.error().chain()));
  }
  auto mgr = join(o, *route, "provider");
  if (!mgr.ok()) return fail(mgr.error());
  vorn::SystemClock clock;
  vorn_room::Provider provider(std::move(*script), clock);
  vorn_room::ProvideLimits limits;
  if (o.provide_idle_ms) limits.exit_after_idle = std::chrono::milliseconds(*o.provide_idle_ms);
  auto outcome = vorn_room::run_provider(*mgr, provider, limits, g_stop, clock);
  return outcome.ok() ? 0 : fail(outcome.error());
}

int run_task(const Options& o) {
  auto route = route_of(o);
  if (!route.ok()) return fail(route.error());
  // Made before the submission because the default context has to name the same id as the task it
  // goes with.
  const std::string task_id = "task-" + vorn::Uuid::random_v4().to_string();
  vorn_room::TaskOptions options;
  // The members are filled by position, so this list must follow the order in which the submission
  // declares them. value_or evaluates its argument either way: the default context is built even
  // when --context replaces it.
  options.submission = {
      o.agent,           task_id,
      o.title,           o.context.value_or(vorn_room::binding_context(o.app, task_id, o.title)),
      o.model_permitted, std::nullopt};
  // Comes after the submission is filled, because the envelope takes its id, title, context and
  // permission from there. Changing the submission later would leave the two out of step.
  if (o.raw_envelope) {
    const auto& m = options.submission;
    auto raw = vorn_room::raw_envelope(*o.raw_envelope,
                                       {m.task_id, m.title, vorn::Uuid::random_v4().to_string(),
                                        m.action_context_json, 1, 1, m.model_permitted});
    if (!raw.ok()) return fail(raw.error());
    options.submission.raw_envelope = std::move(*raw);
  }
  if (o.cancel_after_ms) options.cancel_after = std::chrono::milliseconds(*o.cancel_after_ms);
  auto mgr = join(o, *route, "app");
  if (!mgr.ok()) return fail(mgr.error());
  vorn::SystemClock clock;
  auto code = vorn_room::run_task_submitter(*mgr, options, g_stop, clock);
  if (!code.ok()) return fail(code.error());
  // Silence after a signal says nothing about the room, so the note is left out then, though the
  // code is returned all the same. It goes to standard error to keep the JSON lines on standard
  // output parseable.
  if (*code == vorn_room::kTaskSilent && !g_stop) {
    std::cerr << "Error: no status from the room for "
              << std::chrono::duration_cast<std::chrono::seconds>(options.silence).count()
              << "s; the run may still be waiting for " << o.agent << std::endl;
  }
  return *code;
}

// Serves the document (hosted from --markdown or --load, else the room's) to a browser.
int run_web(const Options& o) {
  // main hands over to web before its own --workspace test, so the rule and its exit code 2 are
  // repeated here.
  if (o.workspace.empty()) {
    std::cerr << "Error: web needs --workspace\n";
    return 2;
  }
  auto listen = vorn_room::web::parse_listen(o.listen);
  if (!listen.ok()) return fail(listen.error());
  auto route = route_of(o);
  if (!route.ok()) return fail(route.error());
  vorn::SystemClock clock;
  // Empty until one of the branches below fills it. Each branch either does so or returns, so the
  // dereference after the join is valid.
  std::optional<vorn_room::web::PageSession> session;
  if (!o.markdown.empty() || !o.load.empty()) {
    // This host serves as a builder and joins no room: its saved bytes go to the page session, and
    // it ends with the block.
    auto host = build_host(o, *route, clock);
    if (!host.ok()) return fail(host.error());
    auto hosted = vorn_room::web::PageSession::hosting(o.name, *route, host->save(), clock);
    if (!hosted.ok()) return fail(hosted.error());
    session.emplace(std::move(*hosted));
  } else {
    session.emplace(vorn_room::web::PageSession::following(o.name, *route, clock));
  }
  auto mgr = join(o, *route, "app");
  if (!mgr.ok()) return fail(mgr.error());
  auto served =
      vorn_room::web::run_web(*mgr, std::move(*session), *listen, g_stop, clock, std::cout);
  return served.ok() ? 0 : fail(served.error());
}

int run_undo(const Options& o) {
  auto route = route_of(o);
  if (!route.ok()) return fail(route.error());
  auto mgr = join(o, *route, "app");
  if (!mgr.ok()) return fail(mgr.error());
  vorn::SystemClock clock;
  auto line = vorn_room::undo_in_room(*mgr, *route, o.undo_run, o.name, std::chrono::seconds(10),
                                      g_stop, clock);
  if (!line.ok()) return fail(line.error());
  std::cout << *line << std::endl;
  return 0;
}

int run_dump(const Options& o) {
  // Works from the file alone, without a route or a broker, so main runs it ahead of the
  // --workspace test. The text is rendered whole before it is printed, so a failure leaves
  // standard output empty.
  auto bytes = vorn_room::read_file(o.dump_file, vorn_room::kMaxDocumentBytes);
  if (!bytes.ok()) return fail(bytes.error());
  auto doc = crdt::Document::load(*bytes);
  if (!doc.ok()) {
    return fail(vorn::Error("load " + o.dump_file + ": " + doc.error().message() +
                            " (dump reads what --save wrote)"));
  }
  auto text = vorn_room::dump_document(*doc, o.json);
  if (!text.ok()) return fail(vorn::Error("dump " + o.dump_file, text.take_error()));
  std::cout << *text;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Zeroed, so SA_RESTART is not set: a blocked system call comes back with EINTR instead of
  // resuming, and the loops get to look at g_stop. Installing the handlers first covers the time
  // of loading and joining too.
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  Options o;
  CLI::App app{
      "A scriptable room participant: hosts a word-processor, chat or photos document, "
      "provides scripted actions, submits task runs or dumps a saved document."};
  // The two flags are kept apart on purpose: -h raises CallForHelp, while --help raises
  // CallForAllHelp, which is printed below with the subcommands expanded.
  app.set_help_flag("-h", "Print help");
  app.set_help_all_flag("--help", "Print help");
  app.set_version_flag("--version", std::string("vorn-room ") + vorn::kVersion,
                       "Print the version");
  app.footer(
      "Standard output carries what the subcommand produces (a host's lines per change "
      "applied, provide's invocations and task's statuses as JSON lines, dump's document); "
      "the log (VORN_LOG) goes to standard error.");
  // Exactly one, so the dispatch at the end can test the subcommands in turn and take host as the
  // one that remains.
  app.require_subcommand(1);
  // A validator accepts by returning an empty string; other text is the message of the refusal.
  const CLI::Validator not_empty(
      [](std::string& v) { return v.empty() ? std::string("must not be empty") : ""; }, "",
      "NOT_EMPTY");
  // Options added to app itself come before the subcommand, as in vorn-room --workspace UUID host
  // --chat FILE, since CLI11 hands unmatched options back to the parent only where fallthrough is
  // set.
  app.add_option("--endpoint", o.endpoint, "Broker socket path")
      ->option_text("SOCK")
      ->check(not_empty);
  app.add_option("--workspace", o.workspace, "Room id (a UUID)")
      ->option_text("UUID")
      ->check(CLI::Validator(
          [](std::string& v) {
            return vorn::Uuid::parse(v) ? std::string() : "'" + v + "' is not a UUID";
          },
          "", "UUID"));
  app.add_option("--app", o.app, "App id of the route")->option_text("APP")->capture_default_str();
  app.add_option("--record", o.record, "Record of the route (none when absent)")
      ->option_text("RECORD");
  app.add_option("--name", o.name, "Participant id and CRDT actor")
      ->option_text("NAME")
      ->capture_default_str()
      ->check(not_empty);

  CLI::App* host = app.add_subcommand("host", "Host a document on the route");
  // Exactly one of the four sources below must be given. run_host relies on this when it tests for
  // chat, photos and load in turn and otherwise reads o.markdown.
  auto* source = host->add_option_group("source")->require_option(1);
  source->add_option("--markdown", o.markdown, "Build the document from a markdown file")
      ->option_text("FILE");
  source->add_option("--load", o.load, "Load a saved document")->option_text("FILE");
  source
      ->add_option("--chat", o.chat,
                   "Seed a chat document from a JSON fixture (docs/fixtures.md; with --app "
                   "so.vorn.chat, the default for --chat)")
      ->option_text("FILE");
  source
      ->add_option("--photos", o.photos,
                   "Seed a photo library document from a JSON fixture (docs/fixtures.md; with "
                   "--app so.vorn.photos, the default for --photos)")
      ->option_text("FILE");
  host->add_option("--type", o.type, "Append a paragraph holding TEXT")->option_text("TEXT");
  host->add_option("--type-after-ms", o.type_after_ms, "Delay before --type")
      ->option_text("N")
      ->check(vorn::cli::millis_check());
  host->add_option("--script", o.script,
                   "Play a person's edits from FILE: wait MS | type TEXT | keys MS TEXT | "
                   "await TEXT | append PREFIX | TEXT, one a line")
      ->option_text("FILE");
  host->add_option("--append", o.append, "Type TEXT at the end of the last paragraph")
      ->option_text("TEXT");
  host->add_option("--append-after-ms", o.append_after_ms, "Delay before --append")
      ->option_text("N")
      ->check(vorn::cli::millis_check());
  host->add_option("--exit-after-idle-ms", o.exit_after_idle_ms,
                   "Exit after N ms without an incoming update")
      ->option_text("N")
      ->check(vorn::cli::millis_check());
  host->add_option("--markdown-out", o.markdown_out, "Write the Body as markdown on exit")
      ->option_text("FILE");
  host->add_option("--save", o.save, "Save the whole document on exit")->option_text("FILE");
  host->add_option("--json-out", o.json_out,
                   "With --chat or --photos: write the document read back as JSON on exit")
      ->option_text("FILE");

  CLI::App* provide = app.add_subcommand(
      "provide",
      "Publish the actions of a file as a provider and answer their invocations as it says; "
      "print one JSON line per invocation received");
  provide->add_option("--actions", o.actions, "The actions file (JSON, below; docs/fixtures.md)")
      ->required()
      ->option_text("FILE");
  provide->footer(
      "Actions file: {\"provider_key\": \"7\", \"actions\": [{\"record\": {action record}, "
      "\"outcome\": \"complete\" | \"fail\" | \"cancel\" | \"hang\" | \"refuse\", "
      "\"after_ms\": 0, \"output\": {\"resources\": [...], \"value\": ...}, \"reason\": "
      "\"...\"}]}\nThe broker publishes the actions under its own number for this participant, "
      "not under provider_key. The action record's members are described in docs/fixtures.md; "
      "examples/photos-provider.json is one.");
  // Stored apart from the option of the same name on host because different things restart the
  // time: an invocation here, a document update there.
  provide
      ->add_option("--exit-after-idle-ms", o.provide_idle_ms,
                   "Exit after N ms without an invocation and with no answer waiting")
      ->option_text("N")
      ->check(vorn::cli::millis_check());

  CLI::App* task = app.add_subcommand(
      "task",
      "Submit a task to the room's Task Center and print one JSON line per status; exit 0 on "
      "completed, 1 on failed, 3 on cancelled, 4 when nothing arrives for 60 s");
  task->add_option("--agent", o.agent,
                   "Participant id of an agent in the room (the task waits until it joins)")
      ->required()
      ->option_text("AGENT");
  task->add_option("--title", o.title, "What the task asks for")->required()->option_text("TITLE");
  // No default text is registered, because the default names a task id that does not exist until
  // run_task makes it.
  task->add_option("--context", o.context,
                   "Action context JSON (default: one that binds the title and a new task id)")
      ->option_text("JSON");
  task->add_option("--raw-envelope", o.raw_envelope,
                   "Envelope members to deliver as they are (task_id, title, lease, "
                   "action_context, run_id, version, model_permitted; the rest as usual)")
      ->option_text("JSON");
  task->add_flag("--model-permitted", o.model_permitted, "Let a model plan the task");
  task->add_option("--cancel-after-ms", o.cancel_after_ms,
                   "Cancel the run N ms after its first status")
      ->option_text("N")
      ->check(vorn::cli::millis_check());

  CLI::App* web = app.add_subcommand(
      "web",
      "Serve the room's document as a live web page to read and write it in a browser; "
      "print the address to open (with its access token)");
  // None or one, unlike host: without a source, run_web makes a session that follows the room
  // instead of hosting. The options may share their variables with those of host because the two
  // subcommands cannot be parsed together.
  auto* web_source = web->add_option_group("source")->require_option(0, 1);
  web_source->add_option("--markdown", o.markdown, "Host a document built from a markdown file")
      ->option_text("FILE");
  web_source->add_option("--load", o.load, "Host a saved document")->option_text("FILE");
  web->footer("Without --markdown or --load, the page follows the document the room sends.");
  // The default is loopback with port 0, so several pages can be served side by side without
  // settling on port numbers.
  web->add_option("--listen", o.listen,
                  "Address to serve on; PORT 0 picks a free port (another address than "
                  "loopback only with care: the page edits the document)")
      ->option_text("HOST:PORT")
      ->capture_default_str();

  CLI::App* undo = app.add_subcommand(
      "undo", "Undo a whole run of the room's document, keeping what others wrote since");
  undo->add_option("--run", o.undo_run, "The run's id, or its place in the history from 1")
      ->required()
      ->option_text("ID");

  CLI::App* dump = app.add_subcommand("dump", "Print a saved document");
  dump->add_option("file", o.dump_file, "Saved document")->required()->option_text("FILE");
  dump->add_flag("--json", o.json, "Print one JSON object");

  // Runs ahead of the real parse, so an unknown argument it finds is what gets reported even when
  // the line has other faults. argv + 1 leaves out the program's name.
  if (auto unknown =
          vorn::cli::unknown_argument(app, std::vector<std::string>(argv + 1, argv + argc))) {
    std::cerr << "Error: " << *unknown << "\n";
    return 2;
  }
  // CLI11 reports help and version by throwing, and those types derive from ParseError. They must
  // be caught before it, or asking for help would print an error and end with 2 instead of 0.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForVersion& e) {
    std::cout << e.what() << "\n";
    return 0;
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    std::cout << app.help("", CLI::AppFormatMode::All);
    return 0;
  } catch (const CLI::ParseError& e) {
    std::cerr << "Error: " << e.what();
    // Without a recognised subcommand the parser's message alone does not say what could have been
    // written, so the names are added.
    if (app.get_subcommands().empty()) std::cerr << " (" << vorn::cli::subcommand_list(app) << ")";
    std::cerr << "\n";
    return 2;
  }
  // Installed after parsing, so the usage errors above are plain lines. The log is kept off
  // standard output, which carries what the subcommand produces.
  vorn::log::install(vorn::log::filter_from_env(), &std::cerr);
  if (*dump) return run_dump(o);
  if (*web) return run_web(o);
  if (o.workspace.empty()) {
    std::cerr << "Error: "
              << (*provide ? "provide"
                  : *task  ? "task"
                  : *undo  ? "undo"
                           : "host")
              << " needs --workspace\n";
    return 2;
  }
  // count tells an --app that was typed from the default, which o.app alone cannot show. The other
  // subcommands pass this check untouched, since the options it looks at belong to host and stay
  // empty for them.
  if (auto misuse = host_misuse(o, app.count("--app") > 0)) {
    std::cerr << "Error: " << *misuse << "\n";
    return 2;
  }
  if (!o.photos.empty() && o.append) {
    std::cerr << "Error: --photos hosts a photo library: --append does not apply\n";
    return 2;
  }
  if (*task) return run_task(o);
  // Its own writer: the host of the document writes as "Writer" unless named.
  if (*undo && app.get_option("--name")->count() == 0) o.name = "Undo";
  if (*undo) return run_undo(o);
  return *provide ? run_provide(o) : run_host(o);
}
