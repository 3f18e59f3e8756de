/*
 * Runs the link-target check over one table of targets, each paired with the expected answer.
 * Accepted forms come first, then rejected ones, and four generated strings probe the two length
 * limits from both sides.
 */
#include "apps/word-processor/src/limits.h"

#include <gtest/gtest.h>

#include <string>

namespace word_processor {
namespace {

TEST(SafeLinkTarget, AcceptsOnlyHttpsMailtoAndBookmarks) {
  // The limit of 128 applies to the name after "#", so the longest accepted bookmark is 129 bytes
  // in total.
  const std::string long_bookmark = "#" + std::string(129, 'a');
  const std::string max_bookmark = "#" + std::string(128, 'a');
  const std::string long_url = "https://example.org/" + std::string(2048 - 20 + 1, 'a');
  const std::string max_url = "https://example.org/" + std::string(2048 - 20, 'a');
  struct Case {
    std::string target;
    bool safe;
  };
  const Case cases[] = {
      {"https://example.org/a?b#c", true},
      {"HTTPS://Example.ORG", true},
      {"https://[::1]:8443/", true},
      {"mailto:someone@example.org", true},
      {"mailto:a@", true},
      {"#intro-2_b", true},
      {max_bookmark, true},
      {max_url, true},
      {" https://example.org", false},
      {"https://example.org ", false},
      {"http://example.org", false},
      {"https://user@example.org", false},
      {"https://:secret@example.org", false},
      {"https://", false},
      {"https://exa mple.org", false},
      {"mailto:@example.org", false},
      {"mailto:nobody", false},
      {"#", false},
      {"#a b", false},
      {long_bookmark, false},
      {long_url, false},
      {"javascript:alert(1)", false},
      {"", false},
      {"example.org", false},
  };
  // The target is streamed into the message because a failure in a loop would not otherwise show
  // which case it was.
  for (const auto& c : cases) EXPECT_EQ(is_safe_link_target(c.target), c.safe) << c.target;
}

}  // namespace
}  // namespace word_processor
