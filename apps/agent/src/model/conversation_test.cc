/*
 * Drives model_plan through whole conversations with a scripted gateway and a fake clock. A test
 * queues the model's answers, runs the conversation, then checks the plan or the failure text, and
 * often the requests the gateway recorded. Each scripted call moves the fake clock forward, by 50
 * ms unless a test changes it, so the timeout handed to the next call can be checked exactly.
 */
#include "apps/agent/src/model/conversation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/agent/src/model/request.h"
#include "apps/agent/src/model/test_gateway.h"
#include "apps/agent/src/testing/planning_test_util.h"

namespace vorn_agent {
namespace {

using ::testing::ElementsAre;
using testing::EntryBuilder;
using testing::ScriptedGateway;
using testing::tool_use;

// Takes the vector by value and moves it into the shared, constant storage that a BlockList is
// built from.
folio::model::BlockList blocks_of(std::vector<folio::model::Block> blocks) {
  return folio::model::BlockList(
      std::make_shared<const std::vector<folio::model::Block>>(std::move(blocks)));
}

// Returns member names in the order they were sent. Json keeps that order through parsing, which
// is what lets the tests check the layout of a request.
std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> out;
  for (const auto& [k, v] : object.items()) out.push_back(k);
  return out;
}

// Holds a setup in which a conversation can succeed: a provider with tool discovery on, a budget
// of 9000 ms and one paired application. Tests then spoil one part at a time.
class ConversationTest : public ::testing::Test {
 protected:
  ConversationTest() {
    settings_.provider = ModelProvider{"main", "Main", "model-x", {}, true, "messages"};
    settings_.timeout = vorn::Duration::from_millis(9000);
    // An operation's id joins the second and third arguments with "#", so these two are listed as
    // word-processor.table:t1#append-row and word-processor.document#save.
    catalogue_ = {EntryBuilder("word-processor", "word-processor.table:t1", "append-row")
                      .label("Add row")
                      .kind("word_processor.table"),
                  EntryBuilder("word-processor", "word-processor.document", "save")};
    apps_.known_apps = {{"word-processor", "the word processor"}};
    apps_.paired_apps = {"word-processor"};
  }

  std::variant<Plan, NoPlanReason> run(std::string_view instruction = "add a row") {
    return model_plan(settings_, instruction,
                      blocks_of({{"b1", "paragraph", "Owners", {}, 6},
                                 {"b2", "paragraph", "Claude: add a row", {}, 17}}),
                      RoomView{catalogue_, apps_}, gateway_, clock_);
  }
  // A plan comes back as "(a plan)", so a test that expected a failure reports a readable mismatch
  // instead of reading through a null pointer.
  std::string failure(std::string_view instruction = "add a row") {
    auto answer = run(instruction);
    auto* reason = std::get_if<NoPlanReason>(&answer);
    return reason ? reason->display() : "(a plan)";
  }
  // The `plan` tool's operation enum in the request of call `n`.
  std::vector<std::string> plan_enum(size_t n) {
    // at() throws if the call was never made. Index 3 below relies on `plan` being the last of the
    // four tools in the request.
    const Json& tools = gateway_.calls.at(n).request["tools"];
    return tools[3]["input_schema"]["properties"]["steps"]["items"]["properties"]["operation"]
                ["enum"]
                    .get<std::vector<std::string>>();
  }

  ModelSettings settings_;
  std::vector<CatalogueEntry> catalogue_;
  RoomApps apps_;
  vorn::FakeClock clock_;
  // Shares clock_ with model_plan, so the time a scripted call takes is charged to the
  // conversation's budget. It keeps a reference, so clock_ has to be declared before it.
  ScriptedGateway gateway_{clock_};
};

TEST_F(ConversationTest, SaysWhyNoModelDecidesWithoutCallingOne) {
  settings_.use_model = false;
  EXPECT_EQ(failure(), "switched off");
  // Each obstacle is lifted before the next is set, so that every reason is seen on its own.
  settings_.use_model = true;
  gateway_.reachable = false;
  EXPECT_EQ(failure(), "no api key");
  gateway_.reachable = true;
  settings_.provider->tool_discovery = false;
  EXPECT_EQ(failure(),
            "the call failed: OpenAI-compatible action discovery has not been negotiated for "
            "this provider");
  // Comes last because the step before it still writes through the provider.
  settings_.provider.reset();
  EXPECT_EQ(failure(), "no api key");
  // Asking whether a model is reachable is not recorded as a call; only planning requests are.
  EXPECT_TRUE(gateway_.calls.empty());
}

TEST_F(ConversationTest, DiscoversTurnByTurnAndEndsWithThePlan) {
  // Kept in a variable because the second request must repeat it unchanged, the text block
  // included.
  const Json first_content =
      Json::array({{{"type", "text"}, {"text", "Let me look."}},
                   tool_use("call_1", "list_operations", {{"application", "word-processor"}})});
  gateway_.answer_blocks(first_content);
  gateway_.answer_blocks(Json::array(
      {tool_use("call_2", "describe_operation", {{"operation", "word-processor.document#save"}}),
       tool_use("call_3", "list_applications", Json::object())}));
  gateway_.answer_blocks(Json::array(
      {tool_use("call_4", "plan",
                {{"steps", Json::array({{{"operation", "word-processor.table:t1#append-row"},
                                         {"arguments", Json::object()}}})},
                 {"why", "the table is above"},
                 {"then", nullptr}})}));

  // The outer spaces must be gone from the first message, which is compared in full below.
  auto answer = run("  add a row  ");
  // The text after << is evaluated only when the assertion fails, so std::get cannot throw when a
  // plan was returned.
  ASSERT_TRUE(std::holds_alternative<Plan>(answer)) << std::get<NoPlanReason>(answer).display();
  const Plan& plan = std::get<Plan>(answer);
  ASSERT_EQ(plan.steps.size(), 1u);
  EXPECT_EQ(plan.steps[0].operation, "word-processor.table:t1#append-row");
  EXPECT_EQ(plan.why, "the table is above");
  // Two discovery turns and the turn that submits the plan.
  ASSERT_EQ(gateway_.calls.size(), 3u);

  const auto& first = gateway_.calls[0];
  EXPECT_EQ(first.profile_key, "main");
  EXPECT_EQ(first.model, "model-x");
  EXPECT_EQ(first.protocol, "messages");
  // No time has passed before the first call, so it gets the whole budget.
  EXPECT_EQ(first.timeout, vorn::Duration::from_millis(9000));
  EXPECT_THAT(keys(first.request),
              ElementsAre("model", "max_tokens", "system", "tools", "messages"));
  EXPECT_EQ(first.request["model"], "model-x");
  EXPECT_EQ(first.request["max_tokens"], 4096);
  EXPECT_EQ(first.request["system"], kSystemText);
  EXPECT_EQ(first.request["messages"],
            Json::array({{{"role", "user"},
                          {"content",
                           "The shared document as it stands:\n\n1. paragraph: Owners\n"
                           "2. paragraph: Claude: add a row\n\nThe instruction asks for:\n\n"
                           "add a row\n"}}}));

  // The second request: the assistant's content as received, then one tool result.
  const Json& second = gateway_.calls[1].request["messages"];
  // Every discovery turn adds two messages, the assistant's and the answering user's: 1 at first,
  // 3 in the second request, 5 in the third.
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[1], Json({{"role", "assistant"}, {"content", first_content}}));
  EXPECT_EQ(second[2]["role"], "user");
  ASSERT_EQ(second[2]["content"].size(), 1u);
  EXPECT_THAT(keys(second[2]["content"][0]), ElementsAre("type", "tool_use_id", "content"));
  EXPECT_EQ(second[2]["content"][0]["tool_use_id"], "call_1");
  EXPECT_THAT(second[2]["content"][0]["content"].get<std::string>(),
              ::testing::HasSubstr("word-processor.table:t1#append-row \u2014 Add row"));
  // 9000 ms less the 50 ms that the first call took.
  EXPECT_EQ(gateway_.calls[1].timeout, vorn::Duration::from_millis(8950));

  // Two calls in one turn: one user message answering both, in order.
  const Json& third = gateway_.calls[2].request["messages"];
  ASSERT_EQ(third.size(), 5u);
  ASSERT_EQ(third[4]["content"].size(), 2u);
  EXPECT_EQ(third[4]["content"][0]["tool_use_id"], "call_2");
  EXPECT_EQ(third[4]["content"][1]["tool_use_id"], "call_3");

  // The enum grows with what listings returned.
  EXPECT_THAT(plan_enum(0), ElementsAre("none"));
  // The ids come sorted after "none", not in catalogue order: the table's operation was added
  // first but stands last.
  EXPECT_THAT(plan_enum(1), ElementsAre("none", "word-processor.document#save",
                                        "word-processor.table:t1#append-row"));
}

// Each case is a single answer. If the conversation went on after it, the emptied script would
// fail with "script ran out", so the expected text also shows that no further call followed.
TEST_F(ConversationTest, EveryBadTurnEndsTheConversationWithItsText) {
  const Json list_call = tool_use("c1", "list_operations", Json::object());
  // A plan of "none" names an operation that is on offer from the start, so in the mixed turns
  // below only the company it keeps is wrong.
  const Json plan_call =
      tool_use("c2", "plan",
               {{"steps", Json::array({{{"operation", "none"}, {"arguments", Json::object()}}})},
                {"why", "w"}});
  struct Case {
    std::string body;
    // Compared as a prefix, because the text for an unreadable body goes on with details that are
    // not pinned here.
    std::string text;
  } cases[] = {
      {"not json", "the call failed: unreadable action response: "},
      {R"({"content":[],"stop_reason":"refusal"})",
       "the call failed: the model declined the action request"},
      {R"({"content":"no"})", "the call failed: action response had no content blocks"},
      {"[1,2]", "the call failed: action response had no content blocks"},
      {R"({"content":[{"type":"tool_use","id":7,"name":"plan"}]})",
       "the call failed: tool call had no id"},
      {R"({"content":[{"type":"tool_use","id":"a"}]})", "the call failed: tool call had no name"},
      {Json({{"content", Json::array({list_call, plan_call})}}).dump(),
       "the call failed: plan must be the only tool call in its turn"},
      {Json({{"content", Json::array({plan_call, list_call})}}).dump(),
       "the call failed: plan must be the only tool call in its turn"},
      {Json({{"content", Json::array({plan_call, plan_call})}}).dump(),
       "the call failed: plan must be the only tool call in its turn"},
      {R"({"content":[{"type":"text","text":"I would add a row."}]})",
       "the call failed: the model neither discovered actions nor submitted a plan"},
      {Json({{"content", Json::array({tool_use(
                             "c3", "plan",
                             {{"steps", Json::array({{{"operation", "x#y"},
                                                      {"arguments", Json::object()}}})}})})}})
           .dump(),
       "the call failed: named \"x#y\", which no listing in this conversation returned"},
      {Json({{"content", Json::array({tool_use("c4", "plan", "steps")})}}).dump(),
       "the call failed: the plan named no steps"},
  };
  for (const Case& c : cases) {
    gateway_.answers.clear();
    gateway_.answer(c.body);
    EXPECT_THAT(failure(), ::testing::StartsWith(c.text)) << c.body;
  }

  // A gateway error takes the same path as a bad answer, its message carried over as it is.
  gateway_.answers = {vorn_model_gateway::ClientError{"the provider answered HTTP 401", 401}};
  EXPECT_EQ(failure(), "the call failed: the provider answered HTTP 401");
}

TEST_F(ConversationTest, APlanMayNameOnlyWhatAListingShowed) {
  // Described but never listed: not nameable.
  gateway_.answer_blocks(Json::array(
      {tool_use("c1", "describe_operation", {{"operation", "word-processor.document#save"}})}));
  // The operation does exist in the catalogue; it is refused because only listings add to the ids
  // a plan may name.
  gateway_.answer_blocks(
      Json::array({tool_use("c2", "plan",
                            {{"steps", Json::array({{{"operation", "word-processor.document#save"},
                                                     {"arguments", Json::object()}}})}})}));
  EXPECT_EQ(failure(),
            "the call failed: named \"word-processor.document#save\", which no listing in this "
            "conversation returned");
}

TEST_F(ConversationTest, StopsAtTheTurnLimit) {
  // One answer more than kMaxTurns, so the limit ends the conversation and not an empty script.
  // Twelve calls of 50 ms use 600 ms, far below the budget.
  for (int i = 0; i < 13; ++i) {
    gateway_.answer_blocks(
        Json::array({tool_use("c" + std::to_string(i), "list_applications", Json::object())}));
  }
  EXPECT_EQ(failure(), "the call failed: the model exhausted the action-discovery turn limit");
  EXPECT_EQ(gateway_.calls.size(), kMaxTurns);
}

TEST_F(ConversationTest, NoCallIsMadeOnceTheBudgetIsSpent) {
  // Two calls use up the 9000 ms exactly: the first is given 9000, the second 4500, and the third
  // answer stays in the queue because nothing is left to give.
  gateway_.takes = std::chrono::milliseconds(4500);
  for (int i = 0; i < 3; ++i) {
    gateway_.answer_blocks(Json::array({tool_use("c", "list_applications", Json::object())}));
  }
  EXPECT_EQ(failure(), "the call failed: the call timed out");
  ASSERT_EQ(gateway_.calls.size(), 2u);
  EXPECT_EQ(gateway_.calls[1].timeout, vorn::Duration::from_millis(4500));
}

TEST_F(ConversationTest, HugeOrOddAnswersEndInText) {
  Json steps = Json::array();
  // Every step is acceptable by itself, so the count alone causes the refusal.
  for (int i = 0; i < 10000; ++i) {
    steps.push_back({{"operation", "none"}, {"arguments", Json::object()}});
  }
  gateway_.answer_blocks(Json::array({tool_use("c", "plan", {{"steps", steps}})}));
  EXPECT_EQ(failure(),
            "the call failed: named 10000 operations, more than the 8 one instruction may be read "
            "as asking for");

  // Discovery calls with inputs of the wrong type are answered in text.
  gateway_.answer_blocks(Json::array({tool_use("c1", "list_operations", 5),
                                      tool_use("c2", "describe_operation", {{"operation", 3}}),
                                      tool_use("c3", "lookup", nullptr)}));
  // An answer without any blocks ends the conversation, after the tool results have been sent in
  // the second request.
  gateway_.answer(R"({"content":[]})");
  // Drops the call recorded by the run above, so that index 1 below means the second call of this
  // run.
  gateway_.calls.clear();
  EXPECT_EQ(failure(),
            "the call failed: the model neither discovered actions nor submitted a plan");
  const Json& results = gateway_.calls.at(1).request["messages"][2]["content"];
  // An `operation` that is not a string is answered as if it were absent, and the conversation
  // carries on.
  EXPECT_EQ(results[1]["content"], "describe_operation needs an `operation`.");
  EXPECT_EQ(results[2]["content"], "There is no tool called lookup.");
}

}  // namespace
}  // namespace vorn_agent
