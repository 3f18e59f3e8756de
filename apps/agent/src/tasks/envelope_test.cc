/*
 * Starts from one envelope that passes, spoils a copy of it in each case and compares the refusal
 * text exactly. The id, title and context of that envelope are built from the same values, so
 * changing only one side breaks the binding between them.
 */
#include "apps/agent/src/tasks/envelope.h"

#include <gtest/gtest.h>

#include <functional>

#include "host/actions/context.h"

namespace vorn_agent {
namespace {

using vorn_wire::TaskEnvelope;

// Fills the group and the purpose, the parts the binding check compares, from id and title. Values
// other than the envelope's give a context that is well formed yet bound to a different task.
std::string binding_context(const std::string& id, const std::string& title) {
  vorn_actions::context::ActionContext context;
  context.app = {"so.vorn.tasks", "Tasks"};
  context.resource = {"task:" + id, "task", title};
  context.action_label = "Agent task";
  context.group = vorn_actions::context::ContextGroup{id, title, "task"};
  context.purpose = title;
  return context.to_json().dump();
}

TaskEnvelope good() {
  return {"t-1", "Export the page", "lease-abc", binding_context("t-1", "Export the page"), 7, 1,
          false};
}

constexpr char kVersion[] = "The task envelope has an unsupported version or empty run id";
constexpr char kFields[] = "The task envelope has an invalid id, title, or lease";
constexpr char kUnparsed[] = "The task has an invalid action context";
constexpr char kUnbound[] = "The task action context does not bind this task title and id";

TEST(RefuseEnvelope, AcceptsABindingEnvelope) { EXPECT_EQ(refuse_envelope(good()), std::nullopt); }

TEST(RefuseEnvelope, EachFaultGetsTheFirstFailingChecksMessage) {
  struct Case {
    const char* name;
    std::function<void(TaskEnvelope&)> spoil;
    const char* message;
  };
  // Cases with "before" in the name break two checks at once to pin the order: version 0 with an
  // empty lease must give the version text. The lengths 257, 4097 and 129 sit one past each limit.
  // "[1]" is valid JSON, so it gets past the parser and is refused by from_json with the same text
  // as broken JSON.
  const Case cases[] = {
      {"version 2", [](TaskEnvelope& e) { e.version = 2; }, kVersion},
      {"run id 0", [](TaskEnvelope& e) { e.run_id = 0; }, kVersion},
      {"version before fields", [](TaskEnvelope& e) { e.version = 0, e.lease = ""; }, kVersion},
      {"257-byte id", [](TaskEnvelope& e) { e.task_id = std::string(257, 'a'); }, kFields},
      {"blank id", [](TaskEnvelope& e) { e.task_id = " \t\n"; }, kFields},
      {"4097-byte title", [](TaskEnvelope& e) { e.title = std::string(4097, 'a'); }, kFields},
      {"blank title", [](TaskEnvelope& e) { e.title = "   "; }, kFields},
      {"empty lease", [](TaskEnvelope& e) { e.lease = ""; }, kFields},
      {"129-byte lease", [](TaskEnvelope& e) { e.lease = std::string(129, 'f'); }, kFields},
      {"fields before context", [](TaskEnvelope& e) { e.lease = "", e.action_context_json = "{"; },
       kFields},
      {"unparseable context", [](TaskEnvelope& e) { e.action_context_json = "{not json"; },
       kUnparsed},
      {"context of the wrong form", [](TaskEnvelope& e) { e.action_context_json = "[1]"; },
       kUnparsed},
      {"other title",
       [](TaskEnvelope& e) { e.action_context_json = binding_context("t-1", "Other"); }, kUnbound},
      {"other id", [](TaskEnvelope& e) { e.action_context_json = binding_context("t-2", e.title); },
       kUnbound},
      {"no purpose",
       [](TaskEnvelope& e) {
         // A null purpose still parses as a context, so the binding refusal is expected here and
         // not the parsing one.
         auto json = vorn_actions::Json::parse(e.action_context_json);
         json["purpose"] = nullptr;
         e.action_context_json = json.dump();
       },
       kUnbound},
      {"group of another kind",
       [](TaskEnvelope& e) {
         auto json = vorn_actions::Json::parse(e.action_context_json);
         json["group"]["kind"] = "agent-run";
         e.action_context_json = json.dump();
       },
       kUnbound},
  };
  for (const Case& c : cases) {
    // A fresh envelope for each case keeps one case's damage out of the next.
    TaskEnvelope envelope = good();
    c.spoil(envelope);
    EXPECT_EQ(refuse_envelope(envelope), std::optional<std::string>(c.message)) << c.name;
  }
}

TEST(RefuseEnvelope, LimitsAreInclusive) {
  TaskEnvelope envelope = good();
  envelope.task_id = std::string(256, 'a');
  envelope.title = std::string(4096, 'b');
  envelope.lease = std::string(128, 'c');
  // The context must be rebuilt after the id and title change, or the envelope would be refused as
  // unbound whatever the limits are.
  envelope.action_context_json = binding_context(envelope.task_id, envelope.title);
  EXPECT_EQ(refuse_envelope(envelope), std::nullopt);
}

}  // namespace
}  // namespace vorn_agent
