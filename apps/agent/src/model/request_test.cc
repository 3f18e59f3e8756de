/*
 * Builds one request with an added operation id and a bad byte in a message, then checks parts of
 * the serialized text.
 */
#include "apps/agent/src/model/request.h"

#include <gtest/gtest.h>

namespace vorn_agent {
namespace {

TEST(Request, MembersInOrderAndThePlanEnumFromTheReturnedIds) {
  ReturnedIds returned = initial_returned_ids();
  returned.insert("word-processor.document#save");
  // The byte \xff never occurs in valid UTF-8, so serializing has to deal with it.
  const Json messages = Json::array({{{"role", "user"}, {"content", "hi \xff"}}});
  const std::string text = request_text(build_request("model-x", returned, messages));
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("{\"model\":\"model-x\",\"max_tokens\":4096,\"system\":\"Drive Vorn "
                       "exclusively through the resource/action tools. Discover before "
                       "planning. Preserve every argument's declared JSON type. Never invent an "
                       "operation id or parameter.\",\"tools\":[{\"name\":\"list_applications\"",
                       0),
            0u)
      << text.substr(0, 300);
  // The test never inserts "none", yet the enum must hold it too.
  EXPECT_NE(text.find("\"enum\":[\"none\",\"word-processor.document#save\"]"), std::string::npos);
  // Bytes that are not UTF-8 are replaced, never a reason to fail.
  EXPECT_NE(text.find("\"messages\":[{\"role\":\"user\",\"content\":\"hi \xef\xbf\xbd\"}]}"),
            std::string::npos);
}

}  // namespace
}  // namespace vorn_agent
