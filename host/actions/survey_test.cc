/*
 * Builds small resource trees in memory, surveys them and checks the records that come out. The
 * tests cover the order of the walk, the lookup of a single pair, what is copied from resource and
 * action, and the contract fields derived from the markers. Two tests compare addresses to show
 * that texts and parameters are shared, then change one holder and check that the others keep
 * their values. Most encoders here are placeholders, because a survey never runs them; only the
 * test of like actions calls encode.
 */
#include "host/actions/survey.h"

#include <gtest/gtest.h>

#include "host/actions/test_support.h"

namespace vorn_actions::door {
namespace {

using testing::fixed_action;

// Flattens each record to "resource#action", such as "doc#a1", so that one comparison checks both
// the order and the number of records.
std::vector<std::string> order_of(const std::vector<SurveyRecord>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.resource_id + "#" + r.action_key);
  return out;
}

TEST(Survey, WalksDepthFirstWithEachResourcesActionsBeforeItsChildren) {
  // The calls are interleaved on purpose: a2 is added after the child c1 but must be listed before
  // c1's actions. The grandchild g1 must come before c2, which tells a depth-first walk from a
  // level-by-level one, and the resource without actions must add no record.
  Resource root =
      Resource("doc", "test.document", "Document")
          .with_action(fixed_action("a1"))
          .with_child(
              Resource("c1", "test.child", "One")
                  .with_action(fixed_action("b1"))
                  .with_child(
                      Resource("g1", "test.grand", "Grand").with_action(fixed_action("d1"))))
          .with_action(fixed_action("a2"))
          .with_child(Resource("c2", "test.child", "Two").with_action(fixed_action("b2")))
          .with_child(Resource("empty", "test.child", "No actions"));
  Resource second = Resource("other", "test.other", "Other").with_action(fixed_action("z"));
  auto records = survey({root, second});
  EXPECT_EQ(order_of(records),
            (std::vector<std::string>{"doc#a1", "doc#a2", "c1#b1", "g1#d1", "c2#b2", "other#z"}));
  EXPECT_TRUE(survey({}).empty());
}

TEST(Survey, OneRecordIsTheFirstTheSurveyListsForThatPair) {
  // Two resources share an id; only the second has the action.
  Resource root =
      Resource("doc", "test.document", "Document")
          .with_child(Resource("c", "test.child", "First").with_action(fixed_action("x")))
          .with_child(Resource("c", "test.child", "Second").with_action(fixed_action("y")))
          .with_child(Resource("c", "test.child", "Third").with_action(fixed_action("y")));
  // The walk passes doc, whose id differs, then the first c, which has only x, and stops at the
  // second c. If a match did not end the walk, the label would be "Third".
  auto one = survey_one({root}, "c", "y");
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->resource_label, "Second");
  EXPECT_EQ(one->action_key, "y");
  EXPECT_FALSE(survey_one({root}, "c", "z").has_value());
  // Action x exists in the tree but belongs to a c resource, so both halves of the pair must match
  // on the same resource.
  EXPECT_FALSE(survey_one({root}, "doc", "x").has_value());
}

TEST(Survey, CopiesWhatTheCatalogueNeedsFromResourceAndSpec) {
  Json schema = {{"type", "array"}, {"maxItems", 256}};
  ActionSpec spec =
      ActionSpec(
          "set-membership", "Set album membership", "JSON array of ids",
          {ActionParam("photo_ids", "JSON array of stable photo ids", true, ParamKind::kArray)
               .with_schema(schema),
           ActionParam("mode", "how", false, ParamKind::kText).with_choices({"set", "add"})},
          "test.action", [](const params::ActionArgs&) { return EncodedAction{}; })
          .with_description("Replace this album's photograph membership")
          .with_availability(Availability::unavailable("busy", "the album is syncing"));
  // The record is built by position, so neighbouring members of the same type could be swapped
  // without a compile error. The distinct texts for kind, resource label and action label would
  // expose that.
  auto records = survey({Resource("photos.album:1", "photos.album", "Holidays").with_action(spec)});
  ASSERT_EQ(records.size(), 1u);
  const SurveyRecord& r = records[0];
  EXPECT_EQ(r.resource_kind, "photos.album");
  EXPECT_EQ(r.resource_label, "Holidays");
  EXPECT_EQ(r.action_label, "Set album membership");
  EXPECT_EQ(r.description, "Replace this album's photograph membership");
  EXPECT_EQ(r.availability, Availability::unavailable("busy", "the album is syncing"));
  // No policy was given to the spec, so the record shows the default.
  EXPECT_EQ(r.confirmation, Confirmation::none());
  ASSERT_EQ(r.parameters.size(), 2u);
  EXPECT_EQ(r.parameters[0].name(), "photo_ids");
  EXPECT_EQ(r.parameters[0].kind(), ParamKind::kArray);
  EXPECT_TRUE(r.parameters[0].required());
  // Stops the test before the pointer is dereferenced. The second parameter has choices but no
  // schema, and its constraints stay null: choices are not reported as constraints.
  ASSERT_NE(r.parameters[0].constraints(), nullptr);
  EXPECT_EQ(*r.parameters[0].constraints(), schema);
  EXPECT_EQ(r.parameters[1].choices(), (std::vector<std::string>{"set", "add"}));
  EXPECT_EQ(r.parameters[1].constraints(), nullptr);
  EXPECT_FALSE(r.input.has_value());
}

TEST(Survey, MarksAnActionTakingAContentHashAsConsumingProducedContent) {
  auto encoder = [](const params::ActionArgs&) { return EncodedAction{}; };
  // This action and the next have the same shape, one required text parameter named "value". Their
  // texts differ, and only the one described as "content hash" is marked as produced content.
  ActionSpec place("place-image", "Place image", "Image content produced by the preceding action",
                   {ActionParam("value", "content hash", true, ParamKind::kText)}, "", encoder);
  ActionSpec words("say", "Say", "What to say",
                   {ActionParam("value", "the words", true, ParamKind::kText)}, "", encoder);
  // Repeats the content hash parameter but adds a second, optional one. With two parameters there
  // is no single input to describe, so the record has none.
  ActionSpec two("two", "Two", "",
                 {ActionParam("value", "content hash", true, ParamKind::kText),
                  ActionParam("x", "", false, ParamKind::kText)},
                 "", encoder);
  auto records =
      survey({Resource("r", "k", "R").with_action(place).with_action(words).with_action(two)});
  ASSERT_EQ(records.size(), 3u);
  ASSERT_TRUE(records[0].input.has_value());
  EXPECT_EQ(*records[0].input,
            (ActionInput{"Image content produced by the preceding action", "vorn.content", true}));
  EXPECT_TRUE(records[0].consumes_content());
  ASSERT_TRUE(records[1].input.has_value());
  EXPECT_FALSE(records[1].consumes_content());
  EXPECT_FALSE(records[2].input.has_value());
}

TEST(Survey, ALikeActionSharesTheTextsAndMarkersAndEncodesWithItsOwnEncoder) {
  // The returned encoder captures its text by value, so it stays valid after this call ends. The
  // text comes back as the operation type, which shows which encoder ran.
  auto says = [](std::string what) {
    return [what](const params::ActionArgs&) {
      EncodedAction e;
      e.operation_type = what;
      return e;
    };
  };
  ActionSpec first =
      ActionSpec("say", "Say", "What to say",
                 {ActionParam("value", "the words", true, ParamKind::kText)}, "", says("first"))
          .destructive();
  // Both encoders are callable, so the input is not derived again and no parts are copied.
  const ActionSpec second = first.with_encoder(says("second"));
  EXPECT_EQ(&first.label(), &second.label());  // one set of parts
  // The spec's operation type is empty, so encode returns the encoding without enforcing a type
  // and "first" comes through unchanged.
  EXPECT_EQ(first.encode({}).operation_type, "first");
  EXPECT_EQ(second.encode({}).operation_type, "second");
  EXPECT_TRUE(second.is_destructive());
  EXPECT_EQ(survey_record(Resource("r", "k", "R"), second).input,
            survey_record(Resource("r", "k", "R"), first).input);
  // A builder on one of them leaves the other as it was.
  first.with_description("Says it");
  EXPECT_FALSE(second.description().has_value());
  // Without an encoder, the action takes no input and encodes a rejection.
  const ActionSpec none = first.with_encoder(nullptr);
  // Going from an encoder to none derives the input again, in parts that belong to this copy
  // alone.
  EXPECT_FALSE(survey_record(Resource("r", "k", "R"), none).input.has_value());
  EXPECT_TRUE(none.encode({}).is_invalid_arguments());
}

TEST(Survey, DerivesTheContractFromTheMarkersByTheDocumentedTable) {
  using Effect = ActionContract::Effect;
  // Each row gives a spec and the six contract values expected from it. The local job row sets no
  // overrides, so its background execution and job result come from the contract alone. The two
  // kLocalOperation rows differ in risk, low with the "clipboard" tag and sensitive with
  // "sensitive-path". In the last row the destructive marker outweighs the presentation contract:
  // permission becomes write, risk destructive and the action irreversible.
  struct Case {
    const char* name;
    ActionSpec spec;
    Permission permission;
    Risk risk;
    Retry retry;
    bool reversible;
    Execution execution;
    ActionResult result;
  } cases[] = {
      {"document edit", fixed_action("insert-table"), Permission::kWrite, Risk::kLow,
       Retry::kAtMostOnce, true, Execution::immediate(), ActionResult::none()},
      {"destructive edit", fixed_action("delete").destructive(), Permission::kWrite,
       Risk::kDestructive, Retry::kAtMostOnce, false, Execution::immediate(), ActionResult::none()},
      {"presentation",
       fixed_action("zoom-in").with_contract(
           {Effect::kPresentation, false, {"device-local", "presentation"}}),
       Permission::kRead, Risk::kNone, Retry::kIdempotent, true, Execution::immediate(),
       ActionResult::none()},
      {"local job",
       fixed_action("analyze").with_contract(
           {Effect::kLocalJob, true, {"device-local", "privacy-sensitive", "local-analysis"}}),
       Permission::kWrite, Risk::kSensitive, Retry::kRetryWithInvocationId, false,
       Execution::background(true), ActionResult::job()},
      {"clipboard",
       fixed_action("copy").with_contract(
           {Effect::kLocalOperation, false, {"device-local", "clipboard"}}),
       Permission::kRead, Risk::kLow, Retry::kAtMostOnce, false, Execution::immediate(),
       ActionResult::none()},
      {"export",
       fixed_action("export")
           .with_contract({Effect::kLocalOperation, false, {"device-local", "sensitive-path"}})
           .returns(ActionResult::resource("vorn.content")),
       Permission::kRead, Risk::kSensitive, Retry::kAtMostOnce, false, Execution::immediate(),
       ActionResult::resource("vorn.content")},
      {"save as",
       fixed_action("save-as")
           .destructive()
           .execution(Execution::background(false))
           .returns(ActionResult::none()),
       Permission::kWrite, Risk::kDestructive, Retry::kAtMostOnce, false,
       Execution::background(false), ActionResult::none()},
      {"destructive presentation",
       fixed_action("close").with_contract({Effect::kPresentation, false, {}}).destructive(),
       Permission::kWrite, Risk::kDestructive, Retry::kAtMostOnce, false, Execution::immediate(),
       ActionResult::none()},
  };
  for (const auto& c : cases) {
    // Goes through survey rather than contract_fields(), so the copying of the fields into the
    // record is tested as well. The row's name is added to each expectation to identify a failing
    // case.
    auto records = survey({Resource("r", "k", "R").with_action(c.spec)});
    ASSERT_EQ(records.size(), 1u);
    const SurveyRecord& r = records[0];
    EXPECT_EQ(r.permission, c.permission) << c.name;
    EXPECT_EQ(r.risk, c.risk) << c.name;
    EXPECT_EQ(r.retry, c.retry) << c.name;
    EXPECT_EQ(r.reversible, c.reversible) << c.name;
    EXPECT_EQ(r.execution, c.execution) << c.name;
    EXPECT_EQ(r.result, c.result) << c.name;
    // No row sets a policy, so this also shows that the destructive marker does not by itself ask
    // for confirmation.
    EXPECT_EQ(r.confirmation, Confirmation::none()) << c.name;
  }
}

TEST(Survey, RecordsShareTheSpecsParametersUntilOneIsChanged) {
  auto encoder = [](const params::ActionArgs&) { return EncodedAction{}; };
  ActionSpec spec("rename", "Rename", "New name",
                  {ActionParam("name", "new name", true, ParamKind::kText)}, "", encoder);
  auto records = survey({Resource("a", "k", "A").with_action(spec).with_action(spec)});
  ASSERT_EQ(records.size(), 2u);
  // Equal addresses prove one shared list; equal contents would also pass for a copy.
  EXPECT_EQ(&records[0].parameters.vector(), &spec.params());

  // Each change must detach only the record it is made on: the first grows to two parameters, the
  // second drops to none, and the spec keeps its one.
  records[0].parameters.emplace_back("reason", "why", false, ParamKind::kText);
  records[1].parameters.clear();
  ASSERT_EQ(records[0].parameters.size(), 2u);
  EXPECT_EQ(records[0].parameters[1].name(), "reason");
  EXPECT_TRUE(records[1].parameters.empty());
  ASSERT_EQ(spec.params().size(), 1u);
  EXPECT_EQ(spec.params()[0].name(), "name");

  // Sharing must also hold for a list that has already been detached: the copy grows from two to
  // three while the record stays at two.
  ParamList copy = records[0].parameters;
  copy.push_back(ActionParam("x", "", false, ParamKind::kText));
  EXPECT_EQ(records[0].parameters.size(), 2u);
  const std::vector<ActionParam>& as_vector = copy;
  EXPECT_EQ(as_vector.size(), 3u);
}

TEST(Survey, CarriesAnExplicitConfirmationPolicy) {
  auto records = survey({Resource("r", "k", "R")
                             .with_action(fixed_action("wipe").with_confirmation(
                                 Confirmation::exact_phrase("wipe it all")))});
  ASSERT_EQ(records.size(), 1u);
  // Compares the debug text, which pins both the kind of policy and the exact phrase.
  EXPECT_EQ(debug(records[0].confirmation), "Phrase { phrase: \"wipe it all\" }");
}

}  // namespace
}  // namespace vorn_actions::door
