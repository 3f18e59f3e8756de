/*
 * Covers the path from a model's answer to steps that can be carried out: parse_plan reads the raw
 * JSON, bind_step and plan_to_steps tie names to catalogue entries, task_step adds the unattended
 * rules, and content_arguments wires produced content into the next step. Refusals are mostly
 * compared as whole strings, so rewording one in the planner means changing it here too. The bind
 * tests share a fixture, and gtest builds a fresh one for each test, so a test may add entries to
 * its catalogue without affecting the others.
 */
#include "apps/agent/src/plan/plan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/agent/src/testing/planning_test_util.h"

namespace vorn_agent {
namespace {

using testing::EntryBuilder;
using vorn_actions::Confirmation;
using vorn_actions::ParamKind;

// Folds both outcomes into one string, so that a table row can state a refusal and the cap check
// can state acceptance through the same comparison.
std::string refusal(const Json& input, const ReturnedIds& returned) {
  auto plan = parse_plan(input, returned);
  return plan.ok() ? "(accepted)" : plan.error().message();
}

// Repeating one operation is enough to test the cap, because steps are counted as they stand: a
// returned id may be named several times in a plan.
Json steps_of(size_t n, const std::string& op) {
  Json steps = Json::array();
  for (size_t i = 0; i < n; ++i)
    steps.push_back({{"operation", op}, {"arguments", Json::object()}});
  return steps;
}

// The rows go from the outside in: the shape of the input, a step's operation, whether that id was
// returned, its argument object, then the number of steps. A missing, mistyped or absent list of
// steps shares one sentence, while an empty list has its own. Names are quoted with inner quotes
// escaped, so doc#"x" appears as "doc#\"x\"".
TEST(ParsePlan, RefusesMalformedAnswersWithTheirSentence) {
  ReturnedIds returned = {"none", "doc#save"};
  struct Case {
    Json input;
    std::string refusal;
  } cases[] = {
      {Json::object(), "the plan named no steps"},
      {Json::array(), "the plan named no steps"},
      {{{"steps", "doc#save"}}, "the plan named no steps"},
      {{{"steps", Json::array({Json::object()})}}, "a step named no operation"},
      {{{"steps", Json::array({7})}}, "a step named no operation"},
      {{{"steps", Json::array({{{"operation", 3}, {"arguments", Json::object()}}})}},
       "a step named no operation"},
      {{{"steps", Json::array({{{"operation", "doc#\"x\""}, {"arguments", Json::object()}}})}},
       "named \"doc#\\\"x\\\"\", which no listing in this conversation returned"},
      {{{"steps", Json::array({{{"operation", "doc#save"}, {"arguments", Json::array()}}})}},
       "step \"doc#save\" supplied no argument object"},
      {{{"steps", Json::array({{{"operation", "doc#save"}}})}},
       "step \"doc#save\" supplied no argument object"},
      {{{"steps", Json::array()}}, "the plan named nothing to do"},
      {{{"steps", steps_of(9, "doc#save")}},
       "named 9 operations, more than the 8 one instruction may be read as asking for"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.input, returned), c.refusal) << c.input.dump();
  // The cap is inclusive: 8 steps, the default kStepCap, are accepted, while the 9 in the last row
  // above are refused.
  EXPECT_EQ(refusal({{"steps", steps_of(8, "doc#save")}}, returned), "(accepted)");
}

TEST(ParsePlan, CutsWhyAndTrimsThen) {
  ReturnedIds returned = initial_returned_ids();
  // The text is 250 characters long, so the cut at 200 keeps all 150 a's and the first 50 b's. Two
  // letters are used to show that the front is what stays.
  Json input = {{"steps", steps_of(1, "none")},
                {"why", std::string(150, 'a') + std::string(100, 'b')},
                {"then", "  sort it   "}};
  auto plan = parse_plan(input, returned);
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(plan->why, std::string(150, 'a') + std::string(50, 'b'));
  EXPECT_EQ(plan->then, "sort it");
  EXPECT_EQ(plan->steps.at(0).operation, "none");

  // White space alone trims to nothing and turns into nullopt, which keeps the rule that a present
  // `then` is never empty. A `why` of the wrong type reads as empty and does not refuse the plan.
  input["then"] = " \t ";
  input["why"] = 5;
  plan = parse_plan(input, returned);
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(plan->why, "");
  EXPECT_EQ(plan->then, std::nullopt);

  // Text that is too long is shortened, not refused: 300 characters become 240.
  input["then"] = std::string(300, 'x');
  EXPECT_EQ(parse_plan(input, returned)->then, std::string(240, 'x'));
}

// Binds against a small catalogue with an entry for each rule under test. Local ids join the
// builder's second and third arguments, as in photos.app#open, and a broker entry also carries its
// provider, as in broker:7:notes.page#share.
class BindStepTest : public ::testing::Test {
 protected:
  // A null Json stands for no arguments and is passed on as a null pointer. An empty object is a
  // different input: arguments were given, but with nothing in them.
  BindResult bind(std::string_view name, const Json& args, std::string_view instruction = "do it") {
    return bind_step(name, args.is_null() ? nullptr : &args, instruction, catalogue_);
  }
  // Goes through debug(), so the expected texts show the error's kind as well as its message, with
  // quotes escaped.
  std::string error_of(const BindResult& r) {
    auto* e = std::get_if<BindError>(&r);
    return e ? e->debug() : "(bound)";
  }
  // The reference points into r, so a caller that passes a temporary has to copy the action or
  // finish with it in the same statement. When nothing was bound, the test is marked as failed
  // with the bind error, and the static empty action lets it run on without dereferencing null.
  const PlannedStep::Action& action_of(const BindResult& r) {
    static const PlannedStep::Action kNone{};
    auto* step = std::get_if<PlannedStep>(&r);
    EXPECT_TRUE(step && step->action()) << error_of(r);
    return step && step->action() ? *step->action() : kNone;
  }

  std::vector<CatalogueEntry> catalogue_ = {
      EntryBuilder("doc", "doc", "save").label("Save"),
      EntryBuilder("doc", "doc", "rename").label("Rename").param("title", ParamKind::kText),
      EntryBuilder("doc", "doc", "wipe").label("Wipe").confirmation(Confirmation::confirm()),
      EntryBuilder("doc", "doc", "purge")
          .label("Purge")
          .confirmation(Confirmation::exact_phrase("Purge It")),
      EntryBuilder("doc", "doc", "rows").label("Add rows").param("count", ParamKind::kInteger),
      EntryBuilder("photos", "photos.app", "open").label("open").consumes_content(),
      EntryBuilder("notes", "notes.page", "share").broker(7).label("Share"),
  };
};

// "none" keeps the instruction itself as the pending text, so the request is not lost when no
// operation can be named yet.
TEST_F(BindStepTest, NoneAndRecipesNeedNoEntry) {
  auto none = bind("none", Json::object(), "turn it into a poem");
  ASSERT_TRUE(std::get<PlannedStep>(none).pending());
  EXPECT_EQ(std::get<PlannedStep>(none).pending()->text, "turn it into a poem");

  // A RecipeStep has no place for arguments, so the `rows` given here is not carried along.
  auto table = bind("table", Json{{"rows", 3}});
  ASSERT_TRUE(std::get<PlannedStep>(table).recipe());
  EXPECT_EQ(std::get<PlannedStep>(table).recipe()->recipe, Recipe::kTable);
  // Recipe names are case-sensitive: "Table" is not one, and no catalogue entry has that id
  // either.
  EXPECT_EQ(error_of(bind("Table", Json::object())), "NotExported(\"Table\")");
}

TEST_F(BindStepTest, ConfirmationMetadataIsCheckedThenRemoved) {
  // Save asks for no confirmation, yet both names are still taken out. Left in, they would be
  // refused as unknown arguments, since Save declares no parameters.
  auto save = action_of(bind("doc#save", Json{{"confirm", true}, {"confirmation_phrase", "x"}}));
  EXPECT_EQ(save.arguments, Json::object());
  EXPECT_EQ(save.confirmation, Confirmation::none());

  EXPECT_EQ(error_of(bind("doc#wipe", Json::object())),
            "Unusable(\"Wipe requires `confirm: true`\")");
  // Only the JSON boolean confirms; the string "true" is treated like a missing confirmation.
  EXPECT_EQ(error_of(bind("doc#wipe", Json{{"confirm", "true"}})),
            "Unusable(\"Wipe requires `confirm: true`\")");
  auto wipe = action_of(bind("doc#wipe", Json{{"confirm", true}}));
  EXPECT_EQ(wipe.confirmation, Confirmation::confirm());
  EXPECT_EQ(wipe.arguments, Json::object());

  // The phrase is compared with case, so "purge it" does not stand in for "Purge It".
  EXPECT_EQ(error_of(bind("doc#purge", Json{{"confirmation_phrase", "purge it"}})),
            "Unusable(\"Purge requires the exact confirmation phrase\")");
  auto purge = action_of(bind("doc#purge", Json{{"confirmation_phrase", "Purge It"}}));
  EXPECT_EQ(purge.confirmation, Confirmation::exact_phrase("Purge It"));
}

TEST_F(BindStepTest, WordsComeFromTheAnswerOrTheInstruction) {
  EXPECT_EQ(action_of(bind("doc#rename", Json{{"title", "Plan"}})).arguments,
            (Json{{"title", "Plan"}}));
  // With no arguments given, the one quoted phrase of the instruction fills the one text
  // parameter: `title` becomes Q3 plan, without its curly quotes.
  EXPECT_EQ(action_of(bind("doc#rename", Json(), "rename it \u201CQ3 plan\u201D")).arguments,
            (Json{{"title", "Q3 plan"}}));
  EXPECT_EQ(error_of(bind("doc#rename", Json(), "rename it")),
            "Unusable(\"Rename requires structured arguments and neither the answer nor the "
            "instruction supplied a valid object\")");
  // An integer parameter cannot be filled from words.
  EXPECT_THAT(error_of(bind("doc#rows", Json(), "add \"3\" rows")),
              ::testing::StartsWith("Unusable("));
}

TEST_F(BindStepTest, ArgumentsAreCheckedAgainstParametersUnlessContentIsConsumed) {
  // Types are checked strictly, and a number written as a word is not converted.
  EXPECT_EQ(error_of(bind("doc#rows", Json{{"count", "three"}})),
            "Unusable(\"argument `count` must be an integer\")");
  EXPECT_EQ(error_of(bind("doc#save", Json{{"extra", 1}})),
            "Unusable(\"unknown argument `extra`\")");
  auto rows = action_of(bind("doc#rows", Json{{"count", 3}}));
  EXPECT_TRUE(rows.arguments["count"].is_number_integer());

  // This entry declares no `value` parameter, yet the argument passes. Entries that consume
  // content skip the parameter check, because content_arguments sets `value` only when the step is
  // about to be sent.
  auto open = action_of(bind("photos.app#open", Json{{"value", nullptr}}));
  EXPECT_EQ(open.arguments, (Json{{"value", nullptr}}));
  EXPECT_EQ(action_of(bind("photos.app#open", Json())).arguments, Json::object());
}

TEST_F(BindStepTest, PlanToStepsStopsAtTheFirstBindErrorAndAppendsThen) {
  // Two named steps and a `then` give three: the last one is Pending and carries the text of
  // `then`.
  Plan plan{{{"doc#save", Json::object()}, {"photos.app#open", Json::object()}}, "", "caption it"};
  auto steps = plan_to_steps(plan, "save and open", catalogue_);
  auto* bound = std::get_if<std::vector<ExecutionStep>>(&steps);
  ASSERT_TRUE(bound);
  ASSERT_EQ(bound->size(), 3u);
  EXPECT_FALSE((*bound)[0].consumes_content);
  EXPECT_TRUE((*bound)[1].consumes_content);
  EXPECT_EQ((*bound)[2].step.pending()->text, "caption it");

  // doc#gone goes in at index 1 and doc#wipe, without its confirmation, at the end. Neither can be
  // bound, so the error naming doc#gone shows that binding follows plan order and ends at the
  // first failure.
  plan.steps.insert(plan.steps.begin() + 1, {"doc#gone", Json::object()});
  plan.steps.push_back({"doc#wipe", Json::object()});
  steps = plan_to_steps(plan, "x", catalogue_);
  ASSERT_TRUE(std::holds_alternative<BindError>(steps));
  EXPECT_EQ(std::get<BindError>(steps).debug(), "NotExported(\"doc#gone\")");
}

TEST_F(BindStepTest, TaskStepAcceptsOnlyPlainBrokerActions) {
  // An entry that is published by a broker and still needs confirming, so that its refusal cannot
  // come from the local-only rule.
  catalogue_.push_back(EntryBuilder("notes", "notes.page", "lock")
                           .broker(7)
                           .label("Lock")
                           .confirmation(Confirmation::confirm()));
  // Errors from bind_step come first and are wrapped in the "unavailable action" sentence, as for
  // Lock without `confirm`. A confirmed doc#wipe does bind and is then refused for needing a
  // confirmation at all. It is local-only too, so its text also fixes the order of those two
  // checks.
  struct Case {
    std::string name;
    Json args;
    std::string error;
  } cases[] = {
      {"doc#gone", Json::object(),
       "Model selected an unavailable action: NotExported(\"doc#gone\")"},
      {"table", Json::object(), "Model task plans must name broker-published actions"},
      {"none", Json::object(), "Model task plans must name broker-published actions"},
      {"doc#wipe", Json{{"confirm", true}},
       "An unattended task cannot satisfy an interactive confirmation"},
      {"broker:7:notes.page#lock", Json::object(),
       "Model selected an unavailable action: Unusable(\"Lock requires `confirm: true`\")"},
      {"doc#save", Json::object(), "Tasks cannot invoke a local-only action"},
  };
  for (const auto& c : cases) {
    auto step = task_step(c.name, c.args, "x", catalogue_);
    ASSERT_FALSE(step.ok()) << c.name;
    EXPECT_EQ(step.error().message(), c.error);
  }
  // Even `confirm: false` is accepted here: Share needs no confirmation, and the name is removed
  // as metadata, which leaves an empty object.
  auto share = task_step("broker:7:notes.page#share", Json{{"confirm", false}}, "x", catalogue_);
  ASSERT_TRUE(share.ok()) << share.error().message();
  EXPECT_EQ(share->provider, 7u);
  EXPECT_EQ(share->app, "notes");
  EXPECT_EQ(share->action_label, "Share");
  EXPECT_EQ(share->arguments, Json::object());
}

TEST(ContentArguments, WiresWhatThePreviousStepProduced) {
  const std::string hash(64, 'a');
  // The old `value` shows that wiring replaces what the step already had, and `size` shows that
  // the other arguments are kept.
  const Json args = {{"value", "stale"}, {"size", 2}};
  PreviousResult one_content{{"vorn.content:" + hash}, std::nullopt};
  // The same id twice still counts as two resources, so the refusal depends on the number of
  // entries and not on distinct ids.
  PreviousResult two{{"vorn.content:" + hash, "vorn.content:" + hash}, std::nullopt};
  PreviousResult not_content{{"photos.photo:1"}, std::nullopt};
  PreviousResult denoted{{}, "blob-7"};
  PreviousResult nothing{};
  struct Case {
    const PreviousResult* previous;
    std::string value_or_refusal;
  } cases[] = {
      {nullptr, "a content-consuming action has no preceding action result"},
      {&one_content, hash},
      {&two, "the previous action must produce exactly one content resource"},
      {&not_content, "the previous action produced a resource that is not vorn.content"},
      {&denoted, "blob-7"},
      {&nothing, "the previous action produced no content resource"},
  };
  for (const auto& c : cases) {
    auto out = content_arguments(true, args, c.previous);
    // The outcome picks the branch, but a wrong outcome still fails the test, because no refusal
    // text equals an expected value.
    if (!out.ok()) {
      EXPECT_EQ(out.error().message(), c.value_or_refusal);
      continue;
    }
    EXPECT_EQ((*out)["value"], c.value_or_refusal);
    EXPECT_EQ((*out)["size"], 2);
  }
  // A step that consumes no content needs no previous result, and its own `value` is left alone.
  EXPECT_EQ(*content_arguments(false, args, nullptr), args);
}

TEST(QuotedPhrase, TakesExactlyOnePhraseFromPairedQuotes) {
  // Trimming touches only the ends, so the double space inside the first phrase stays. Straight
  // and curly pairs are counted together, an empty pair does not count, and an unpaired quote
  // neither counts nor hides a proper pair after it.
  struct Case {
    std::string clause;
    std::optional<std::string> phrase;
  } cases[] = {
      {"rename to \"Q3  plan \"", "Q3  plan"},
      {"rename to \u201Cq3 plan\u201D", "q3 plan"},
      {"say \"a\" and \"b\"", std::nullopt},
      {"say \"a\" and \u201Cb\u201D", std::nullopt},
      {"say \"\" and \"b\"", "b"},
      {"an unpaired \"quote here", std::nullopt},
      {"an unpaired \"quote and \u201Ccurly\u201D", "curly"},
      {"open \u201Conly", std::nullopt},
      {"\u201Cone\u201D then \u201Ctwo", "one"},
      {"no quotes at all", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(quoted_phrase(c.clause), c.phrase) << c.clause;
}

TEST(WordsArguments, OnlyForOneTextOrSecretParameter) {
  const std::string clause = "set it to \"blue\"";
  auto one_text = EntryBuilder("a", "a", "x").param("name", ParamKind::kText);
  auto one_secret = EntryBuilder("a", "a", "x").param("key", ParamKind::kSecret);
  auto one_int = EntryBuilder("a", "a", "x").param("n", ParamKind::kInteger);
  // With two text parameters, nothing in the clause says which one the phrase belongs to, so
  // neither is filled.
  auto two = EntryBuilder("a", "a", "x").param("a", ParamKind::kText).param("b", ParamKind::kText);
  EXPECT_EQ(words_arguments(one_text, clause), (Json{{"name", "blue"}}));
  EXPECT_EQ(words_arguments(one_secret, clause), (Json{{"key", "blue"}}));
  EXPECT_EQ(words_arguments(one_int, clause), std::nullopt);
  EXPECT_EQ(words_arguments(two, clause), std::nullopt);
  EXPECT_EQ(words_arguments(one_text, "set it to blue"), std::nullopt);
}

}  // namespace
}  // namespace vorn_agent
