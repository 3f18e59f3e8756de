/*
 * Checks that a survey record survives the trip to JSON and back, and that malformed JSON is
 * refused with a message naming the member. The tests start from one richly filled record, turn it
 * into JSON and either read it straight back or overwrite one part first. The last test follows a
 * parsed record into argument binding, where an unusable schema shows itself.
 */
#include "host/actions/record_json.h"

#include <gtest/gtest.h>

#include "host/actions/test_support.h"

namespace vorn_actions::door {
namespace {

// Gives the save action a value other than the plain one for confirmation, availability, contract
// and result, so the tagged object forms are exercised. The returned record is the one for save,
// whose phrase the round-trip test expects.
SurveyRecord rich_record() {
  auto encoder = [](const params::ActionArgs&) { return EncodedAction{}; };
  ActionSpec spec =
      ActionSpec("save", "Save album", "Name and complete membership",
                 {ActionParam("name", "visible album name", true, ParamKind::kText)
                      .with_choices({"a", "b"}),
                  ActionParam("photo_ids", "ids", false, ParamKind::kArray)
                      .with_schema({{"type", "array"}, {"maxItems", 256}})},
                 "photos.action", encoder)
          .with_contract({ActionContract::Effect::kLocalJob, true, {"local-analysis"}})
          .returns(ActionResult::resource("vorn.content"))
          .with_confirmation(Confirmation::exact_phrase("save \"it\""))
          .with_description("Atomically rename this album")
          .with_availability(Availability::unavailable("busy", "syncing"));
  // A single required text parameter named value and described as a content hash is the shape that
  // resource::derive_input turns into an input of produced content.
  ActionSpec place("place", "Place", "content",
                   {ActionParam("value", "content hash", true, ParamKind::kText)}, "", encoder);
  auto records = survey({Resource("photos.album:1", "photos.album", "Holidays")
                             .with_action(spec)
                             .with_action(place)
                             .with_action(testing::fixed_action("plain"))});
  return records[0];
}

// Compares the JSON and then several members directly, because a member lost in writing would be
// missing from both JSON forms and go unnoticed there.
void expect_same(const SurveyRecord& a, const SurveyRecord& b) {
  EXPECT_EQ(record_to_json(a), record_to_json(b));
  EXPECT_EQ(a.permission, b.permission);
  EXPECT_EQ(a.execution, b.execution);
  EXPECT_EQ(a.confirmation, b.confirmation);
  // The sizes must agree before the loop indexes both lists. A failure here returns from this
  // helper only, not from the calling test.
  ASSERT_EQ(a.parameters.size(), b.parameters.size());
  for (size_t i = 0; i < a.parameters.size(); ++i) {
    EXPECT_EQ(a.parameters[i].choices(), b.parameters[i].choices());
    // Only the presence of constraints is compared here; their content is left to the JSON
    // comparison above.
    EXPECT_EQ(a.parameters[i].constraints() != nullptr, b.parameters[i].constraints() != nullptr);
  }
}

TEST(RecordJson, RoundTripsEveryField) {
  SurveyRecord r = rich_record();
  Json j = record_to_json(r);
  // The phrase contains quotes, so this also shows that the text is carried unchanged inside the
  // tagged object.
  EXPECT_EQ(j["confirmation"], Json({{"Phrase", {{"phrase", "save \"it\""}}}}));
  EXPECT_EQ(j["execution"], Json({{"Background", {{"cancellable", true}}}}));
  EXPECT_EQ(j["result"], Json({{"Resource", {{"resource", "vorn.content"}}}}));
  EXPECT_EQ(j["permission"], "Write");
  auto back = record_from_json(j);
  ASSERT_TRUE(back.ok()) << back.error().message();
  expect_same(*back, r);

  // The save action has two parameters and therefore no derived input. The place action has the
  // one-parameter form, so this second survey also carries an input through the round trip.
  auto all = survey(
      {Resource("r", "k", "R")
           .with_action(ActionSpec("place", "Place", "content",
                                   {ActionParam("value", "content hash", true, ParamKind::kText)},
                                   "", [](const params::ActionArgs&) { return EncodedAction{}; }))
           .with_action(testing::fixed_action("plain"))});
  for (const SurveyRecord& plain : all) {
    auto again = record_from_json(record_to_json(plain));
    ASSERT_TRUE(again.ok()) << again.error().message();
    expect_same(*again, plain);
    EXPECT_EQ(again->consumes_content(), plain.consumes_content());
  }
}

// Each case replaces one member of a valid record by JSON pointer and expects the exact message.
TEST(RecordJson, RefusesMalformedRecordsNamingTheMember) {
  Json good = record_to_json(rich_record());
  Json deep = Json::object();
  // Each pass wraps the previous object once more, so 40 passes go well past the limit of 16.
  for (int i = 0; i < 40; ++i) deep = Json{{"items", deep}};
  Json many = Json::array();
  // The copies are of a valid parameter, so 65 of them can only fail on the limit of 64.
  for (int i = 0; i < 65; ++i) many.push_back(good["parameters"][0]);
  struct Case {
    const char* pointer;
    Json value;
    const char* error;
  } cases[] = {
      {"/resource_id", 7, "survey record: `resource_id` must be a text"},
      {"/permission", "Root",
       "survey record: `permission` must be one of None, Read, Comment, Write, Invite, Admin"},
      {"/confirmation",
       {{"Phrase", "x"}},
       "survey record: `confirmation` must be \"None\", \"Confirm\" or {\"Phrase\": {...}}"},
      {"/execution",
       {{"Background", {{"cancellable", "yes"}}}},
       "survey record: `execution.Background.cancellable` must be true or false"},
      {"/parameters/0/kind", "blob",
       "survey record: `parameters[].kind` must be a parameter kind such as text or integer"},
      {"/parameters/1/constraints", deep,
       "survey record: `parameters[].constraints` must be a JSON object nested at most 16 deep"},
      {"/parameters", many,
       "survey record: `parameters` must be an array of at most 64 parameters"},
      {"/input", "content", "survey record: `input` must be null or a JSON object"},
  };
  for (const auto& c : cases) {
    // A fresh copy for every case keeps an earlier replacement from causing a later error.
    Json bad = good;
    bad[Json::json_pointer(c.pointer)] = c.value;
    auto parsed = record_from_json(bad);
    ASSERT_FALSE(parsed.ok()) << c.pointer;
    EXPECT_EQ(parsed.error().message(), c.error);
  }
  EXPECT_FALSE(record_from_json(Json::array()).ok());
}

TEST(RecordJson, AHostilePatternMakesItsParameterRefuseInsteadOfExploding) {
  Json j = record_to_json(rich_record());
  // Four counts exceed the limit of three, while each count of 30 stays within the limit of 32.
  // Expanded by copying, they would make 30 x 30 x 30 x 30 = 810000 copies of the operand.
  j["parameters"][1]["constraints"] = {{"pattern", "((a{30}){30}){30}{30}"}};
  auto parsed = record_from_json(j);
  ASSERT_TRUE(parsed.ok());
  // Reading the record succeeds and the refusal comes at binding. The value is an array, to which
  // a pattern does not apply, yet an unusable schema is refused before the value is looked at.
  auto bound = params::bind_json(parsed->parameters, {{"name", "a"}, {"photo_ids", {"x"}}});
  ASSERT_FALSE(bound.ok());
  EXPECT_EQ(bound.error().message(),
            "argument `photo_ids` cannot be checked because its `pattern` has more than 3 counted "
            "repetitions");
}

}  // namespace
}  // namespace vorn_actions::door
