/*
 * Pins down what the model is offered and what a discovery call changes. The first test compares
 * the tool array member by member, down to exact schema text, for a given set of ids and step cap.
 * The second runs calls against a room with one open app and watches the returned ids grow. The
 * two halves meet in those ids: what run_tool adds to them is what tool_definitions later lists in
 * the plan enum.
 */
#include "apps/agent/src/plan/tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/agent/src/testing/planning_test_util.h"

namespace vorn_agent {
namespace {

using ::testing::ElementsAre;

// Walks the members in the object's own order, so ElementsAre on the result checks their order as
// well as their presence.
std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

TEST(ToolDefinitions, FourToolsWithMembersInOrder) {
  ReturnedIds returned = {"none", "doc#save", "broker:7:a#b"};
  Json tools = tool_definitions(returned, 8);
  ASSERT_EQ(tools.size(), 4u);
  std::vector<std::string> names;
  for (const auto& t : tools) {
    EXPECT_THAT(keys(t), ElementsAre("name", "description", "input_schema"));
    names.push_back(t["name"]);
  }
  EXPECT_THAT(names,
              ElementsAre("list_applications", "list_operations", "describe_operation", "plan"));
  EXPECT_EQ(tools[0]["input_schema"].dump(),
            R"({"type":"object","properties":{},"additionalProperties":false})");
  EXPECT_THAT(keys(tools[1]["input_schema"]["properties"]),
              ElementsAre("application", "resource", "kind", "search"));
  EXPECT_EQ(tools[2]["input_schema"].dump(),
            R"({"type":"object","properties":{"operation":{"type":"string","description":)"
            R"("The id of an operation a listing returned."}},"required":["operation"],)"
            R"("additionalProperties":false})");

  const Json& plan = tools[3];
  // The 8 comes from the cap passed above, not from kStepCap.
  EXPECT_THAT(plan["description"].get<std::string>(),
              ::testing::HasSubstr("which is most of them, and at most 8. Call this exactly once"));
  EXPECT_THAT(keys(plan["input_schema"]),
              ElementsAre("type", "properties", "required", "additionalProperties"));
  EXPECT_THAT(keys(plan["input_schema"]["properties"]), ElementsAre("steps", "why", "then"));
  const Json& item = plan["input_schema"]["properties"]["steps"]["items"];
  // The ids come out sorted, whatever order they were given in: "none" was first above and is last
  // here.
  EXPECT_EQ(item["properties"]["operation"]["enum"].dump(),
            R"(["broker:7:a#b","doc#save","none"])");
  EXPECT_THAT(keys(item["properties"]["operation"]), ElementsAre("type", "enum", "description"));
  EXPECT_EQ(item["required"].dump(), R"(["operation","arguments"])");
  EXPECT_EQ(plan["input_schema"]["properties"]["then"]["anyOf"].dump(),
            R"([{"type":"string"},{"type":"null"}])");
}

TEST(RunTool, DispatchesAndAnswersUnknownToolsInText) {
  std::vector<CatalogueEntry> catalogue = {testing::EntryBuilder("doc", "doc", "save")};
  RoomApps apps{{}, {"doc"}, {}};
  RoomView room{catalogue, apps};
  ReturnedIds returned = initial_returned_ids();
  EXPECT_EQ(run_tool("lookup", Json::object(), room, returned), "There is no tool called lookup.");
  // Null input counts as a call without arguments. The listing names the app but no operation id,
  // so `returned` still holds just "none".
  EXPECT_EQ(run_tool("list_applications", nullptr, room, returned),
            "doc (doc) \u2014 open, exporting 1 operation; ask `list_operations` with "
            "application=\"doc\" for them.\n");
  EXPECT_THAT(returned, ElementsAre("none"));
  // A string in place of the argument object does not stop the listing: the operation is shown,
  // and its id joins the set.
  run_tool("list_operations", "not an object", room, returned);
  EXPECT_THAT(returned, ElementsAre("doc#save", "none"));
}

}  // namespace
}  // namespace vorn_agent
