/*
 * Checks bind_json, which holds JSON arguments against declared ActionParam values and gives back
 * either bound arguments or an error sentence. The BindJson tests pass through bind_error, which
 * turns both outcomes into one string, so a table row can state success or the exact refusal in
 * the same column. Kinds are tested first, then presence, choices and schema keywords, and then
 * schemas that cannot be applied. The closing test skips bind_error and reads the bound values
 * back through the typed accessors.
 */
#include "host/actions/params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn_actions::params {
namespace {

// The bound arguments are dropped here, so a test that needs the values calls bind_json itself.
std::string bind_error(const std::vector<ActionParam>& params, const Json& args) {
  auto bound = bind_json(params, args);
  return bound.ok() ? "ok" : bound.error().message();
}

// Integers are judged by value, not by JSON form: 2.0 binds, while 2.5 does not.
// 18446744073709551615 and 1e300 are whole numbers too, but lie above the signed 64-bit maximum of
// 9223372036854775807. Nothing is converted between kinds, so "2" is no integer and 0 is no
// boolean. Dates are checked against the calendar: 29 February passes for 2024, a leap year, and
// fails for 2023.
TEST(BindJson, EachKindAcceptsItsValuesAndRefusesOthersInOneSentence) {
  struct Case {
    ParamKind kind;
    // Json keeps the form of the literal, so 2, 2.0 and true arrive as an integer, a float and a
    // boolean.
    Json value;
    std::string expected;
  } cases[] = {
      {ParamKind::kText, "hello", "ok"},
      {ParamKind::kText, "", "ok"},
      {ParamKind::kText, 3, "argument `x` must be a text"},
      {ParamKind::kInteger, 2, "ok"},
      {ParamKind::kInteger, 2.0, "ok"},
      {ParamKind::kInteger, -9223372036854775807LL, "ok"},
      {ParamKind::kInteger, 2.5, "argument `x` must be an integer"},
      {ParamKind::kInteger, 18446744073709551615ULL, "argument `x` must be an integer"},
      {ParamKind::kInteger, 1e300, "argument `x` must be an integer"},
      {ParamKind::kInteger, "2", "argument `x` must be an integer"},
      {ParamKind::kNumber, 2.5, "ok"},
      {ParamKind::kNumber, -7, "ok"},
      {ParamKind::kNumber, true, "argument `x` must be a number"},
      {ParamKind::kBoolean, false, "ok"},
      {ParamKind::kBoolean, 0, "argument `x` must be true or false"},
      {ParamKind::kObject, Json::object(), "ok"},
      {ParamKind::kObject, Json::array(), "argument `x` must be a JSON object"},
      {ParamKind::kArray, Json::array({1, "a"}), "ok"},
      {ParamKind::kArray, "[]", "argument `x` must be an array"},
      {ParamKind::kResource, "photos.photo:1", "ok"},
      {ParamKind::kResource, "", "argument `x` must be a resource id"},
      {ParamKind::kDatetime, "2024-02-29", "ok"},
      {ParamKind::kDatetime, "2026-12-13T10:00:00.123Z", "ok"},
      {ParamKind::kDatetime, "2026-12-13T10:00+01:00", "ok"},
      {ParamKind::kDatetime, "2023-02-29",
       "argument `x` must be a date or date-time such as 2026-12-13T10:00:00Z"},
      {ParamKind::kDatetime, "2026-12-13T24:00:00Z",
       "argument `x` must be a date or date-time such as 2026-12-13T10:00:00Z"},
      {ParamKind::kDatetime, "13/12/2026",
       "argument `x` must be a date or date-time such as 2026-12-13T10:00:00Z"},
      {ParamKind::kSecret, "hunter2", "ok"},
      {ParamKind::kSecret, 42, "argument `x` must be a text"},
  };
  for (const auto& c : cases) {
    std::vector<ActionParam> params{ActionParam("x", "", true, c.kind)};
    // The expected sentences name `x` in each refusal, so the kind and the dumped value are what
    // identify a failing row.
    EXPECT_EQ(bind_error(params, {{"x", c.value}}), c.expected)
        << kind_name(c.kind) << " " << c.value.dump();
  }
}

// `text` is required and `date` optional, so leaving out `date` is not reported in any of these
// calls.
TEST(BindJson, RequiredUnknownAndNullMembers) {
  std::vector<ActionParam> params{ActionParam("text", "Replacement text", true, ParamKind::kText),
                                  ActionParam("date", "ISO-8601 date", false, ParamKind::kText)};
  EXPECT_EQ(bind_error(params, Json::object()), "missing required argument `text`");
  // A null is no way to satisfy a required parameter: it gives the same sentence as leaving the
  // member out.
  EXPECT_EQ(bind_error(params, {{"text", nullptr}}), "missing required argument `text`");
  // A misspelt name is refused even though the required argument is present, so a typo in an
  // optional name cannot pass silently.
  EXPECT_EQ(bind_error(params, {{"text", "a"}, {"txt", "b"}}), "unknown argument `txt`");
  EXPECT_EQ(bind_error(params, Json::array()), "the arguments must be a JSON object");
  // With no parameters declared, null stands for an empty argument object.
  EXPECT_EQ(bind_error({}, nullptr), "ok");

  auto bound = bind_json(params, {{"text", "a"}, {"date", nullptr}});
  ASSERT_TRUE(bound.ok());
  EXPECT_EQ(bound->json(), Json({{"text", "a"}})) << "a null optional member counts as absent";
  // The dropped null reads back as no value, which keeps it distinct from an empty text.
  EXPECT_EQ(bound->text("date"), std::nullopt);
}

// Choices are compared with case, so "Add" does not match "add", and the refusal lists them in the
// order they were declared. The parameter is optional, yet a value that is given must still be one
// of them.
TEST(BindJson, ChoicesRestrictTexts) {
  std::vector<ActionParam> params{ActionParam("people_mode", "", false, ParamKind::kText)
                                      .with_choices({"set", "add", "remove", "clear"})};
  EXPECT_EQ(bind_error(params, {{"people_mode", "add"}}), "ok");
  EXPECT_EQ(bind_error(params, {{"people_mode", "Add"}}),
            "argument `people_mode` must be one of set, add, remove, clear");
}

// Four comma-separated numbers from 0 to 1, with optional space around each. After a leading 1
// just zeros may follow, so 1.0 matches and 1.5 does not; .5 fails because the leading 0 is
// required. The adjacent literals join into one pattern and break in the middle of tokens, so
// nothing may be inserted between them.
const char* kCropPattern =
    "^[[:space:]]*(0(\\.[0-9]+)?|1(\\.0+)?)[[:space:]]*,[[:space:]]*(0(\\.[0-9]+)?|1(\\.0+)?)[[:"
    "space:]]*,[[:space:]]*(0(\\.[0-9]+)?|1(\\.0+)?)[[:space:]]*,[[:space:]]*(0(\\.[0-9]+)?|1(\\."
    "0+)?)[[:space:]]*$";

// The upper limits, 256 items and 4096 characters, are tested below with values exactly one past
// them; change both together.
Json photo_ids_schema(int min_items) {
  return {{"type", "array"},
          {"minItems", min_items},
          {"maxItems", 256},
          {"uniqueItems", true},
          {"items", {{"type", "string"}, {"minLength", 1}, {"maxLength", 4096}}}};
}

// Refusals inside an array name the item by a position that starts at 1: the 7 at index 1 is
// reported as item 2.
TEST(BindJson, SchemaKeywordsEachRefuseWhatTheyForbid) {
  ActionParam ids =
      ActionParam("photo_ids", "", true, ParamKind::kArray).with_schema(photo_ids_schema(1));
  ActionParam region = ActionParam("region", "", true, ParamKind::kText)
                           .with_schema({{"type", "string"}, {"pattern", kCropPattern}});
  // Length counts characters, not bytes. A byte count would give "äöü" a length of 6 and refuse it
  // against the maximum of 3.
  ActionParam name = ActionParam("name", "", true, ParamKind::kText)
                         .with_schema({{"minLength", 2}, {"maxLength", 3}});
  // The schema narrows the kind: 3.5 is a valid number, so it is the schema's integer type that
  // refuses it.
  ActionParam loose =
      ActionParam("v", "", true, ParamKind::kNumber).with_schema({{"type", "integer"}});
  Json many = Json::array();
  // The ids differ from one another, so the 257 items break the size limit without also breaking
  // uniqueItems.
  for (int i = 0; i < 257; ++i) many.push_back("photos.photo:" + std::to_string(i));
  struct Case {
    // A reference to one of the locals above, which therefore have to be declared before the table
    // and outlive it.
    const ActionParam& param;
    Json value;
    std::string expected;
  } cases[] = {
      {ids, {"photos.photo:a", "photos.photo:b"}, "ok"},
      {ids, Json::array(), "argument `photo_ids` must be an array of at least 1 item"},
      {ids, many, "argument `photo_ids` must be an array of at most 256 items"},
      {ids,
       {"photos.photo:a", "photos.photo:a"},
       "argument `photo_ids` must be an array without repeated items"},
      {ids, {"photos.photo:a", 7}, "item 2 of argument `photo_ids` must be a text"},
      {ids, {""}, "item 1 of argument `photo_ids` must be a text of at least 1 character"},
      {ids,
       {std::string(4097, 'x')},
       "item 1 of argument `photo_ids` must be a text of at most 4096 characters"},
      {region, "0.25,0.25,0.5,0.5", "ok"},
      {region, " 0 , 1.0 ,0.5, 1 ", "ok"},
      {region, "0.25,0.25,0.5",
       std::string("argument `region` must be a text matching `") + kCropPattern + "`"},
      {region, "1.5,0,0,0",
       std::string("argument `region` must be a text matching `") + kCropPattern + "`"},
      {name, "ab", "ok"},
      {name, "äöü", "ok"},  // three characters, six bytes
      {name, "a", "argument `name` must be a text of at least 2 characters"},
      {name, "abcd", "argument `name` must be a text of at most 3 characters"},
      {loose, 3, "ok"},
      {loose, 3.5, "argument `v` must be an integer"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bind_error({c.param}, {{c.param.name(), c.value}}), c.expected) << c.value.dump();
  }
}

// The integer 1 and the float 1.0 count as a repeat, although their JSON text differs. Objects are
// compared by content, so the same key with values 1 and 2 makes two distinct items.
TEST(BindJson, UniqueItemsTreatsEqualNumbersAsEqualWhateverTheirForm) {
  ActionParam p =
      ActionParam("v", "", true, ParamKind::kArray).with_schema({{"uniqueItems", true}});
  EXPECT_EQ(bind_error({p}, {{"v", {1, 1.0}}}),
            "argument `v` must be an array without repeated items");
  EXPECT_EQ(bind_error({p}, {{"v", {Json{{"a", 1}}, Json{{"a", 2}}}}}), "ok");
}

// The value "x" is a valid text, so a refusal can come from the schema alone. Several rows sit
// just past a limit: 33 repeats against 32, four counted repetitions against 3, and 513 bytes
// against 512. The back reference is refused as a construct, not as bad syntax.
TEST(BindJson, AnUnusableSchemaIsReportedNotIgnored) {
  struct Case {
    Json schema;
    // The tail of the sentence; the loop puts the shared beginning in front of it.
    const char* why;
  } cases[] = {
      {{{"pattern", "(unclosed"}}, "its `pattern` is not a valid regular expression"},
      {{{"pattern", "^(a)\\1$"}}, "its `pattern` uses a back reference"},
      {{{"pattern", "^a{1,33}$"}}, "its `pattern` repeats something more than 32 times"},
      {{{"pattern", "a{2}b{2}c{2}d{2}"}}, "its `pattern` has more than 3 counted repetitions"},
      {{{"pattern", std::string(513, 'a')}}, "its `pattern` is longer than 512 bytes"},
      {{{"type", "text"}}, "its schema names an unknown type \"text\""},
      {{{"minLength", -1}}, "its `minLength` is not a count"},
  };
  for (const auto& c : cases) {
    ActionParam p = ActionParam("v", "", true, ParamKind::kText).with_schema(c.schema);
    EXPECT_EQ(bind_error({p}, {{"v", "x"}}),
              std::string("argument `v` cannot be checked because ") + c.why)
        << c.schema.dump();
  }
}

TEST(BindJson, SecretValuesNeverAppearInErrors) {
  // The 14-character value breaks both keywords, being shorter than 40 and lacking the prefix. The
  // expected sentence shows that the length is the one reported.
  ActionParam key = ActionParam("api_key", "", true, ParamKind::kSecret)
                        .with_schema({{"minLength", 40}, {"pattern", "^sk-"}});
  std::string error = bind_error({key}, {{"api_key", "hunter2-secret"}});
  EXPECT_EQ(error, "argument `api_key` must be a text of at least 40 characters");
  // Holds whatever the wording, so it still guards the value if the sentence above is changed.
  EXPECT_EQ(error.find("hunter2"), std::string::npos);
}

// Asking for the wrong type and asking for an unknown name give the same answer: no value, or a
// null pointer from array().
TEST(ActionArgs, AccessorsAnswerOnlyForTheMatchingType) {
  std::vector<ActionParam> params{ActionParam("t", "", false, ParamKind::kText),
                                  ActionParam("i", "", false, ParamKind::kInteger),
                                  ActionParam("n", "", false, ParamKind::kNumber),
                                  ActionParam("b", "", false, ParamKind::kBoolean),
                                  ActionParam("a", "", false, ParamKind::kArray)};
  auto args = bind_json(params, {{"t", "x"}, {"i", 4.0}, {"n", 1.5}, {"b", true}, {"a", {"p"}}});
  ASSERT_TRUE(args.ok());
  EXPECT_EQ(args->text("t"), "x");
  EXPECT_EQ(args->integer("i"), 4);
  EXPECT_EQ(args->number("n"), 1.5);
  // number() also answers for an integer parameter, whereas text() does not answer for a number.
  EXPECT_EQ(args->number("i"), 4.0);
  EXPECT_EQ(args->boolean("b"), true);
  // Must stop the test on null, because the next line dereferences the pointer.
  ASSERT_NE(args->array("a"), nullptr);
  EXPECT_EQ(*args->array("a"), Json({"p"}));
  EXPECT_EQ(args->text("n"), std::nullopt);
  EXPECT_EQ(args->boolean("t"), std::nullopt);
  EXPECT_EQ(args->array("t"), nullptr);
  EXPECT_EQ(args->text("missing"), std::nullopt);
}

}  // namespace
}  // namespace vorn_actions::params
