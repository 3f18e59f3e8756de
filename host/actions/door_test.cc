/*
 * Runs the door against a small resource tree and a real document, checking both the error text
 * and what is left in the document. The fixture builds actions that each fail at a different
 * stage, from lookup through binding, encoding and decoding to applying, next to ones that
 * succeed. Two helpers wrap the calls: one picks the entry point by the confirmed flag, the other
 * turns the status into text to compare. The document, resources and registry are built afresh for
 * each test but shared by the calls within it.
 */
#include "host/actions/door.h"

#include <gtest/gtest.h>

#include "host/actions/test_support.h"
#include "host/crdt/document.h"

namespace vorn_actions::door {
namespace {

using testing::fixed_action;

// A resource tree with one action per refusal the door knows.
class DoorTest : public ::testing::Test {
 protected:
  // Most of the actions hang on the child, so reaching them also proves that the search goes below
  // the top level. Their payloads steer the test decoder: "key" names the entry to write, while
  // "fail" and "app_only" bring on the matching refusals.
  DoorTest() {
    ActionSpec rename(
        "rename", "Rename", "New name",
        {ActionParam("name", "new name", true, ParamKind::kText),
         ActionParam("rows", "rows", false, ParamKind::kInteger)},
        "test.action", [](const params::ActionArgs& args) {
          std::string name = args.text("name").value_or("");
          // An empty name is present as far as binding is concerned, so it gets through to the
          // encoder, which must reject it itself. A missing name is refused earlier, with a
          // different sentence.
          if (name.empty()) return EncodedAction::invalid_arguments("name is required");
          return EncodedAction{"test.action", Json({{"key", "name"}, {"value", name}}).dump()};
        });
    resources_ = {
        Resource("doc", "test.document", "Document")
            .with_action(rename)
            .with_child(
                Resource("doc.child", "test.child", "Child")
                    .with_action(fixed_action("wipe", "test.action", R"({"key":"wiped"})")
                                     .with_confirmation(Confirmation::confirm()))
                    .with_action(fixed_action("wrong-type", "test.action", R"({"key":"x"})"))
                    .with_action(ActionSpec("lying", "Lying", "", {}, "test.action",
                                            [](const params::ActionArgs&) {
                                              // The spec declares "test.action" but encodes
                                              // another type, which the door must refuse although
                                              // the encoder reported no error.
                                              return EncodedAction{"other.action", "{}"};
                                            }))
                    .with_action(fixed_action("garbled", "test.action", "{garbled"))
                    .with_action(fixed_action("unknown", "nobody.action", "{}"))
                    .with_action(fixed_action("broken", "test.action",
                                              R"({"key":"half","fail":"the target is stale"})"))
                    .with_action(
                        fixed_action("app-only", "test.action", R"({"key":"x","app_only":true})"))
                    .with_action(
                        fixed_action("busy", "test.action", R"({"key":"x"})")
                            .with_availability(Availability::unavailable(
                                "local_vision_unavailable", "the model is not installed"))))};
  }

  // The actor is "agent" in every call, so the tests can tell it from the document's initial one.
  vorn::Status invoke(const std::string& resource, const std::string& action, const Json& args,
                      bool confirmed = false) {
    executor::LocalTransport transport;
    Target target{resource, action};
    return confirmed ? invoke_json_confirmed(doc_, resources_, target, args, "agent", registry_,
                                             transport)
                     : invoke_json(doc_, resources_, target, args, "agent", registry_, transport);
  }

  // Success becomes "ok", so one string comparison covers both outcomes and a failure prints the
  // actual refusal.
  std::string refusal(const std::string& resource, const std::string& action, const Json& args,
                      bool confirmed = false) {
    auto status = invoke(resource, action, args, confirmed);
    return status.ok() ? "ok" : status.error().message();
  }

  crdt::Document doc_;
  std::vector<Resource> resources_;
  registry::ActionRegistry registry_ = testing::put_registry();
};

TEST_F(DoorTest, AppliesTheActionAndLeavesTheChangeStagedUnderTheGivenActor) {
  ASSERT_TRUE(invoke("doc", "rename", {{"name", "Report"}}).ok());
  EXPECT_TRUE(doc_.has_pending()) << "the caller commits";
  // Reads the value while it is still staged, with no commit in between.
  auto value = doc_.get(crdt::ObjId::root(), "name");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->scalar().as_str(), "Report");
  EXPECT_EQ(doc_.actor().bytes(), "agent");
}

TEST_F(DoorTest, RefusesWithOneSentenceAndChangesNothing) {
  // The rows follow the stages of the door. The integer row passes "2" as text to show that
  // binding does not convert it, and the two rows with a bad name separate the binder's "missing
  // required argument `name`" from the encoder's "name is required".
  struct Case {
    const char* resource;
    const char* action;
    Json args;
    bool confirmed;
    std::string expected;
  } cases[] = {
      {"nowhere", "rename", Json::object(), false, "there is no resource `nowhere` here"},
      {"doc", "explode", Json::object(), false, "resource `doc` has no action `explode`"},
      {"doc", "rename", Json::object(), false, "missing required argument `name`"},
      {"doc",
       "rename",
       {{"name", "a"}, {"rows", "2"}},
       false,
       "argument `rows` must be an integer"},
      {"doc", "rename", {{"name", "a"}, {"colour", "red"}}, false, "unknown argument `colour`"},
      {"doc", "rename", {{"name", ""}}, false, "name is required"},
      {"doc.child", "lying", Json::object(), false,
       "the action produced a `other.action` action where `test.action` was declared"},
      {"doc.child", "garbled", Json::object(), false,
       "the test.action payload does not decode: expected an object with a key"},
      {"doc.child", "unknown", Json::object(), false,
       "no application here decodes `nobody.action` actions"},
      {"doc.child", "broken", Json::object(), false, "the target is stale"},
      {"doc.child", "app-only", Json::object(), false,
       "action `app-only` can only be carried out by its application"},
      {"doc.child", "busy", Json::object(), false,
       "action `busy` is unavailable: the model is not installed"},
  };
  for (const auto& c : cases) {
    // The cases share one document, so anything a refusal left behind would also show up in the
    // cases after it.
    EXPECT_EQ(refusal(c.resource, c.action, c.args, c.confirmed), c.expected)
        << c.resource << "#" << c.action;
    // Both checks are needed: an empty transaction alone would not rule out a committed change,
    // and missing keys alone would not rule out other staged work.
    EXPECT_FALSE(doc_.has_pending()) << c.resource << "#" << c.action;
    EXPECT_TRUE(doc_.keys(crdt::ObjId::root()).empty()) << c.resource << "#" << c.action;
  }
}

TEST_F(DoorTest, TheConfirmationMustMatchThePolicyExactly) {
  // The action is otherwise able to run, as the confirmed call further down shows, so only the
  // missing confirmation can cause this refusal.
  EXPECT_EQ(refusal("doc.child", "wipe", Json::object()),
            "action `wipe` requires explicit confirmation");
  // The arguments are valid here, which leaves the unwanted confirmation as the only ground for
  // refusal.
  EXPECT_EQ(refusal("doc", "rename", {{"name", "x"}}, /*confirmed=*/true),
            "action `rename` does not ask for confirmation");
  // Looked at before the successful call, while the document must still be empty after both
  // mismatches.
  EXPECT_TRUE(doc_.keys(crdt::ObjId::root()).empty());
  EXPECT_EQ(refusal("doc.child", "wipe", Json::object(), /*confirmed=*/true), "ok");
  EXPECT_TRUE(doc_.get(crdt::ObjId::root(), "wiped").has_value());
}

TEST_F(DoorTest, AFailedApplyKeepsWhatTheCallerHadStaged) {
  // Staging a change first means the transaction is not empty when the door is called, so the door
  // must not roll it back on failure.
  ASSERT_TRUE(doc_.put(crdt::ObjId::root(), "mine", crdt::ScalarValue::int64(1)).ok());
  EXPECT_EQ(refusal("doc.child", "broken", Json::object()), "the target is stale");
  // The caller's own entry is still there, and the failed action's "half" is not: keeping the one
  // must not mean leaving traces of the other.
  EXPECT_TRUE(doc_.get(crdt::ObjId::root(), "mine").has_value());
  EXPECT_FALSE(doc_.get(crdt::ObjId::root(), "half").has_value());
}

}  // namespace
}  // namespace vorn_actions::door
