/*
 * Checks that chat actions, operations and agent-work records keep their meaning on the way to
 * JSON and back, and that malformed JSON is refused with a telling message. The round-trip cases
 * compare values, so they would miss a key renamed in both encoder and decoder; the shape cases
 * compare exact text and catch that. Hand-written payloads then exercise the decoders alone, with
 * optional fields left out or the input broken. Cases share no state, only a sample agent-work
 * record built afresh on each call.
 */
#include "apps/chat/src/codec.h"

#include <gtest/gtest.h>

namespace chat {
namespace {

// The two steps differ on purpose in shape: one fills resource and label and has an outcome
// carrying text, the other leaves both texts empty and has an outcome without data. Comparing the
// decoded record therefore covers empty strings as well as filled ones.
AgentWork sample_work() {
  return AgentWork{WorkDoing{"looked", "the photos"},
                   42,
                   AgentReasoning{ReasoningRoute::kFloor, "why"},
                   {AgentStep{"s1", 1, "chat.channel:c", "Post", StepRefused{"no"}},
                    AgentStep{"s2", 2, "", "", StepNoChange{}}}};
}

// The list is kept by hand, so a new action is covered only once it is added here. Variants with
// optional parts appear more than once: the sends go through image, video and file, with parent,
// mentions and reference both filled and empty, and the agent-work entries have reasoning and text
// both present and absent.
TEST(ChatCodec, EveryActionVariantRoundTrips) {
  const std::vector<ChatAction> actions = {
      SendMessage{"c",
                  "m1",
                  "u",
                  5,
                  "hi",
                  "p",
                  Image{"a.png", std::string(64, 'a'), 3, 4},
                  {Mention{"u2", 0, 3, true}},
                  ResourceRef{"k", "id", "l", Span{1, 2, SpanUnit::kBytes}}},
      SendMessage{
          "c", "m1", "u", 5, "hi", std::nullopt, Video{"v", "b", 1, 2, 3}, {}, std::nullopt},
      SendMessage{"c", "m1", "u", 5, "hi", std::nullopt, File{"f", "b", 9}, {}, std::nullopt},
      EditMessage{"c", "m", "t", 7},
      DeleteMessage{"c", "m"},
      AddReaction{"c", "m", "👍", "u"},
      RemoveReaction{"c", "m", "👍", "u"},
      PinMessage{"c", "m", true},
      CreateChannel{"w", "", "c", "n", ChannelKind::kVoice},
      CreateCategory{"w", "cat", "n"},
      RenameCategory{"cat", "n"},
      DeleteCategory{"cat"},
      SetCategoryCollapsed{"cat", true},
      ReorderChannel{"c", true},
      RenameChannel{"c", "n"},
      DeleteChannel{"c"},
      ArchiveChannel{"c", true},
      MarkRead{"c", "u", 4294967295u},
      SetAgentWork{"c", "m", sample_work(), "done"},
      SetAgentWork{"c", "m", AgentWork{WorkWaiting{"photos"}, 1, std::nullopt, {}}, std::nullopt},
      JoinCall{"c", "u"},
      LeaveCall{"c", "u"},
      SetCallState{"c", "u", true, false, true, false},
      SetScreenShare{"c", "u", true},
      SetCallTicket{"c", "u", "t"},
  };
  for (const ChatAction& action : actions) {
    auto encoded = encode_chat_action(action);
    EXPECT_EQ(encoded.operation_type, "chat.action");
    auto decoded = decode_chat_action(encoded.payload);
    // Must be an ASSERT, because the comparison below dereferences the result. A failure ends the
    // whole test, so actions later in the list are not tried.
    ASSERT_TRUE(decoded.ok()) << encoded.payload << ": " << decoded.error().message();
    EXPECT_EQ(*decoded, action) << encoded.payload;
  }
}

TEST(ChatCodec, WritesTheDocumentedShape) {
  EXPECT_EQ(encode_chat_action(DeleteMessage{"c", "m"}).payload,
            R"({"DeleteMessage":{"channel":"c","id":"m"}})");
  // Absent optionals are written as null and an empty mention list as [], not left out. The
  // decoder also accepts the optionals missing, which is tested separately.
  EXPECT_EQ(encode_chat_action(SendMessage{"c", "m", "u", 1, "t", {}, {}, {}, {}}).payload,
            R"({"SendMessage":{"channel":"c","id":"m","author":"u","ts":1,"text":"t",)"
            R"("parent":null,"attachment":null,"mentions":[],"reference":null}})");
  EXPECT_EQ(encode_chat_operation(RevealMessage{"w", "c", "m", {}}).payload,
            R"({"RevealMessage":{"workspace":"w","channel":"c","message":"m","parent":null}})");
  EXPECT_EQ(encode_chat_operation(RevealMessage{"w", "c", "m", {}}).operation_type,
            "chat.operation");
  // The state is tagged from inside, with its own "state" key beside the variant's fields, and
  // sits under an outer key of the same name. Attachments and actions instead wrap their fields in
  // an object named after the variant.
  EXPECT_EQ(to_json_text(StoredAgentTransition{WorkDone{"x"}, 3}),
            R"({"state":{"state":"done","did":"x"},"since":3})");
  EXPECT_EQ(to_json_text(AgentStepOutcome{StepRefused{"r"}}), R"({"outcome":"refused","why":"r"})");
  EXPECT_EQ(to_json_text(std::optional<AgentReasoning>{}), "null");
  EXPECT_EQ(to_json(Attachment{File{"f", "b", 2}}).dump(),
            R"({"File":{"name":"f","blob":"b","size":2}})");
}

// The payload leaves out parent, attachment and reference but keeps "mentions", which is required
// even when empty; the same payload without it is among the refused ones below.
TEST(ChatCodec, OptionalFieldsMayBeOmitted) {
  auto a = decode_chat_action(
      R"({"SendMessage":{"channel":"c","id":"m","author":"u","ts":1,"text":"t","mentions":[]}})");
  ASSERT_TRUE(a.ok()) << a.error().message();
  EXPECT_EQ(std::get<SendMessage>(*a).parent, std::nullopt);
  auto op =
      decode_chat_operation(R"({"RevealMessage":{"workspace":"w","channel":"c","message":"m"}})");
  ASSERT_TRUE(op.ok());
}

TEST(ChatCodec, RefusesMalformedPayloads) {
  struct Case {
    const char* payload;
    const char* message;
  };
  // The count cases sit on either side of the unsigned 32-bit range: 4294967296 is one above the
  // largest value, which the round-trip list accepts, and -1 is just below zero. The last payload
  // is an ordinary literal because a raw string would keep \xff as four characters instead of one
  // invalid UTF-8 byte.
  const Case cases[] = {
      {R"({"Explode":{}})", "unknown variant `Explode`, expected one of `SendMessage`"},
      {R"({"DeleteMessage":{"channel":"c"}})", "missing field `id`"},
      {R"({"DeleteMessage":{"channel":"c","id":"m","id":"n"}})", "duplicate field `id`"},
      {R"({"SendMessage":{"channel":"c","id":"m","author":"u","ts":1,"text":"t"}})",
       "missing field `mentions`"},
      {R"({"MarkRead":{"channel":"c","user":"u","count":4294967296}})", "expected u32"},
      {R"({"MarkRead":{"channel":"c","user":"u","count":-1}})", "expected u32"},
      {R"({"CreateChannel":{"workspace":"w","category":"","id":"c","name":"n","kind":"voice"}})",
       "unknown variant `voice`, expected `Text` or `Voice`"},
      {R"({"SetAgentWork":{"channel":"c","msg":"m","work":{"state":{"state":"sleeping"},)"
       R"("since":1,"trace":[]}}})",
       "unknown variant `sleeping`"},
      {R"({"SetAgentWork":{"channel":"c","msg":"m","work":{"state":{},"since":1,"trace":[]}}})",
       "missing field `state`"},
      {R"({"DeleteMessage":{"channel":"c","id":"m"},"PinMessage":{}})", "map with 2 entries"},
      {R"("DeleteMessage")", "invalid type"},
      {R"({"DeleteMessage":{"channel":"c","id":"m"}} x)", "parse error"},
      {"{\"DeleteMessage\":{\"channel\":\"\xff\",\"id\":\"m\"}}", "UTF-8"},
  };
  for (const Case& c : cases) {
    auto decoded = decode_chat_action(c.payload);
    ASSERT_FALSE(decoded.ok()) << c.payload;
    // Expected messages are matched as substrings, so wording around them, such as a position or a
    // longer list of variants, may change without breaking the case.
    EXPECT_NE(decoded.error().message().find(c.message), std::string::npos)
        << c.payload << " -> " << decoded.error().message();
  }
}

TEST(ChatCodec, StoredRecordsParseBack) {
  AgentWork work = sample_work();
  auto parsed = parse_agent_work(to_json_text(work));
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  EXPECT_EQ(*parsed, work);
  // Two layers are checked: the parse succeeds, and the value it yields is an empty optional.
  // "null" is thus a valid record of no reasoning, distinct from text that fails to parse.
  auto none = parse_reasoning("null");
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, std::nullopt);
  EXPECT_FALSE(parse_step_outcome(R"("applied")").ok());  // a bare word is the earlier layout
  ResourceRef ref{"k", "i", "l", std::nullopt};
  EXPECT_EQ(*parse_resource_ref(to_json_text(ref)), ref);
}

}  // namespace
}  // namespace chat
