/*
 * Checks markdown parsing and the codec that imports it into a document and writes it back. Parser
 * tests flatten each parsed block to a string, so one table of inputs can cover every construct.
 * Codec tests import into a fixture document and then compare the rendered markdown and the
 * materialized blocks, which exercises reader and writer together.
 */
#include "host/folio/codecs/markdown.h"

#include <gtest/gtest.h>

#include "host/common/utf8.h"
#include "host/folio/blobstore.h"
#include "host/folio/test_util.h"

namespace folio::codecs::markdown {
namespace {

using model::Block;

// Gives kind, text, attributes, table number and image source in a fixed order. Marks are left
// out, so they need a test of their own.
std::string describe(const MdBlock& b) {
  std::string out = b.kind + ":" + b.text;
  for (const auto& [key, value] : b.attrs.entries()) {
    out += " " + key + "=";
    // At most one of these lookups matches, since the variant holds a single type.
    if (auto* s = std::get_if<std::string>(&value)) out += *s;
    if (auto* i = std::get_if<int64_t>(&value)) out += std::to_string(*i);
    if (auto* f = std::get_if<bool>(&value)) out += *f ? "true" : "false";
  }
  if (b.table >= 0) out += " table#" + std::to_string(b.table);
  if (!b.image_src.empty()) out += " src=" + b.image_src;
  return out;
}

std::vector<std::string> parsed(std::string_view md) {
  std::vector<std::string> out;
  for (const MdBlock& b : parse(md)) out.push_back(describe(b));
  return out;
}

TEST(MarkdownParse, MapsEachBlockConstruct) {
  struct Case {
    const char* md;
    std::vector<std::string> blocks;
  } cases[] = {
      {"# Title\n\n### Deep", {"heading:Title level=1", "heading:Deep level=3"}},
      {"one\ntwo\n\nthree", {"paragraph:one two", "paragraph:three"}},
      {"- a\n  - b\n- c",
       {"list_item:a level=0 ordered=false", "list_item:b level=1 ordered=false",
        "list_item:c level=0 ordered=false"}},
      {"1. x\n\n2. y", {"list_item:x level=0 ordered=true", "list_item:y level=0 ordered=true"}},
      {"> quoted", {"paragraph:quoted style=quote"}},
      {"```cpp\nint x;\n```", {"paragraph:int x; lang=cpp style=code"}},
      {"---", {"paragraph: style=rule"}},
      {"![alt](pic.png)", {"image: alt=alt src=pic.png"}},
      {"before ![](blob:x) after", {"paragraph:before ", "image: src=blob:x", "paragraph: after"}},
      {"| a | b |\n|---|:-:|\n| 1 | 2 |",
       {"cell:a col=0 row=0 table#0", "cell:b align=center col=1 row=0 table#0",
        "cell:1 col=0 row=1 table#0", "cell:2 align=center col=1 row=1 table#0"}},
      {"AT&amp;T &#955; &bogus;", {"paragraph:AT&T λ &bogus;"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.md), c.blocks) << c.md;
}

TEST(MarkdownParse, InlineSpansBecomeMarksInCharacters) {
  std::vector<MdBlock> blocks = parse("é **bold** [link](https://x.test) `c`");
  ASSERT_EQ(blocks.size(), 1u);
  ASSERT_EQ(blocks[0].marks.size(), 3u);
  EXPECT_EQ(blocks[0].marks[0].name, "bold");
  // The accented letter is two bytes but one character, so bold covers characters 2 to 6. Byte
  // offsets would give 3 to 7.
  EXPECT_EQ(blocks[0].marks[0].start, 2u);
  EXPECT_EQ(blocks[0].marks[0].end, 6u);
  EXPECT_EQ(blocks[0].marks[1].name, "link");
  EXPECT_EQ(std::get<std::string>(blocks[0].marks[1].value), "https://x.test");
  EXPECT_EQ(blocks[0].marks[2].name, "code");
}

TEST(MarkdownParse, SurvivesHostileInput) {
  std::string deep(5000, '>');
  std::string brackets(5000, '[');
  // The explicit length keeps the trailing NUL, which would otherwise end the string early.
  std::string bad("\xff\xfe# \xc3(\x00", 7);
  for (const std::string& md : {deep, brackets, bad, std::string(10000, '*') + "x"}) {
    // Sanitizing must change nothing, which shows that the parser already returned valid UTF-8.
    for (const MdBlock& b : parse(md)) EXPECT_EQ(b.text, vorn::utf8::sanitize(b.text));
  }
}

TEST(MarkdownCodec, RoundTripsThroughTheDocument) {
  // Written exactly as the writer formats it, with four-space nesting and a blank line between the
  // two lists, because the comparison below is byte for byte.
  const std::string md =
      "# Report\n\n"
      "Some **bold** and *italic* text with a [link](https://example.test).\n\n"
      "- first\n"
      "    - nested\n"
      "- second\n\n"
      "1. one\n"
      "2. two\n\n"
      "| Name | Role |\n"
      "| --- | --- |\n"
      "| Ann | Lead |\n\n"
      "![](blob:" +
      blobstore::hash_bytes(std::string_view("img")) +
      ")\n\n"
      "> wise words\n\n"
      "---\n\n"
      "```sh\necho hi\n```\n";
  folio::testing::Fixture f;
  // Existing content that the import has to replace, or the rendered text would not match.
  f.add("old text");
  auto stats = MarkdownCodec().import(f.mut, md);
  ASSERT_TRUE(stats.ok()) << stats.error().chain();
  EXPECT_EQ(MarkdownCodec::render_region(f.doc, f.model), md);

  auto blocks = *model::materialize(f.doc, f.model);
  EXPECT_EQ(blocks[0].kind, model::kHeading);
  // Blocks 0 to 6 are the heading, the paragraph and five list items, so the four cells are 7 to
  // 10.
  EXPECT_EQ(blocks[7].kind, model::kCell);
  EXPECT_EQ(blocks[7].attrs.text("table"), blocks[10].attrs.text("table"));
}

TEST(MarkdownCodec, StoresResolvedImagesAsBlobsWithTheirSize) {
  // The width is stored low byte first, so 0x20 0x00 reads as the 32 expected below.
  std::string gif("GIF89a\x20\x00\x10\x00\x80\x00\x00", 13);
  MarkdownCodec codec([&](std::string_view src) -> std::optional<std::vector<uint8_t>> {
    // An unresolved image keeps its source address instead of getting a blob.
    if (src != "pic.gif") return std::nullopt;
    return std::vector<uint8_t>(gif.begin(), gif.end());
  });
  folio::testing::Fixture f;
  auto stats = codec.import(f.mut, "![a](pic.gif)\n\n![b](missing.png)");
  ASSERT_TRUE(stats.ok());
  EXPECT_EQ(stats->images_stored, 1u);
  auto blocks = *model::materialize(f.doc, f.model);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].attrs.text("blob"), blobstore::hash_bytes(gif));
  EXPECT_EQ(blocks[0].attrs.integer("width"), 32);
  EXPECT_EQ(blocks[1].attrs.text("src"), "missing.png");
  // The first image loses its alt text because the writer leaves it out for blobs.
  EXPECT_EQ(MarkdownCodec::render(blocks),
            "![](blob:" + blobstore::hash_bytes(gif) + ")\n\n![b](missing.png)\n");
}

}  // namespace
}  // namespace folio::codecs::markdown
