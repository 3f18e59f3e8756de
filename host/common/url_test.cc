/*
 * Checks the URL parser against a shared JSON table of cases, filtered to https inputs, and
 * against a few hand-written mailto and refused inputs. The table is repaired as raw text before
 * parsing, because the JSON reader would reject it otherwise.
 */
#include "host/common/url.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace vorn {
namespace {

// The file escapes unpaired surrogates, which a strict JSON reader refuses;
// they stand for U+FFFD once decoded, so that is what they become here.
std::string replace_lone_surrogates(std::string text) {
  // Matches a six-character escape whose third hex digit lies in the given range: 8 to B for a
  // high surrogate, C to F for a low one. Near the end of the text it is simply false.
  auto surrogate_at = [&](size_t i, char lo, char hi) {
    return i + 6 <= text.size() && text[i] == '\\' && text[i + 1] == 'u' &&
           (text[i + 2] == 'd' || text[i + 2] == 'D') && std::toupper(text[i + 3]) >= lo &&
           std::toupper(text[i + 3]) <= hi;
  };
  for (size_t i = 0; i + 6 <= text.size(); ++i) {
    if (text[i] == '\\' && text[i + 1] == '\\') {
      ++i;
      continue;
    }
    if (surrogate_at(i, '8', 'B')) {
      if (surrogate_at(i + 6, 'C', 'F')) {
        // Together with the loop's own step this passes the twelve characters of a valid pair.
        i += 11;
      } else {
        // The replacement is also six characters long, so the positions after it do not shift.
        text.replace(i, 6, "\\uFFFD");
      }
    } else if (surrogate_at(i, 'C', 'F')) {
      text.replace(i, 6, "\\uFFFD");
    }
  }
  return text;
}

// A file that cannot be read leaves the buffer empty, and parsing that throws, so the test fails
// instead of passing with no cases.
nlohmann::json load_cases() {
  std::ifstream in(VORN_COMMON_TESTDATA "/urltestdata.json");
  std::stringstream buffer;
  buffer << in.rdbuf();
  return nlohmann::json::parse(replace_lone_surrogates(buffer.str()));
}

// Keeps rows that name the scheme themselves, since the parser takes no base URL.
bool absolute_https(const std::string& input) {
  size_t i = 0;
  while (i < input.size() && static_cast<unsigned char>(input[i]) <= 0x20) ++i;
  std::string head = input.substr(i, 6);
  for (char& c : head) c = static_cast<char>(std::tolower(c));
  return head == "https:";
}

TEST(LinkTargetUrl, AgreesWithTheWebPlatformTestsOnHttpsRows) {
  auto cases = load_cases();
  ASSERT_TRUE(cases.is_array());
  int checked = 0;
  for (const auto& c : cases) {
    if (!c.is_object() || !absolute_https(c["input"].get<std::string>())) continue;
    ++checked;
    const std::string input = c["input"];
    auto url = url::parse_https_or_mailto(input);
    if (c.value("failure", false)) {
      EXPECT_FALSE(url.has_value()) << input;
      continue;
    }
    ASSERT_TRUE(url.has_value()) << input;
    EXPECT_EQ(url->username, c["username"].get<std::string>()) << input;
    EXPECT_EQ(url->password, c["password"].get<std::string>()) << input;
    // The table's "host" includes the port, so the two are joined before comparing.
    std::string host = url->host.value_or("");
    if (url->port) host += ":" + std::to_string(*url->port);
    EXPECT_EQ(host, c["host"].get<std::string>()) << input;
    EXPECT_EQ(url->path, c["pathname"].get<std::string>()) << input;
    EXPECT_EQ(url->query ? "?" + *url->query : "", c["search"].get<std::string>()) << input;
    EXPECT_EQ(url->fragment ? "#" + *url->fragment : "", c["hash"].get<std::string>()) << input;
  }
  // Guards against a filter or data change that would leave almost nothing tested.
  EXPECT_GE(checked, 30);
}

TEST(LinkTargetUrl, ParsesMailtoAsAnOpaquePath) {
  auto url = url::parse_https_or_mailto("MAILTO:\u00e9 b@example.org?subject=x#f");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme, "mailto");
  // The space survives in an opaque path, while the non-ASCII letter is escaped byte by byte.
  EXPECT_EQ(url->path, "%C3%A9 b@example.org");
  EXPECT_EQ(url->query, "subject=x");
  EXPECT_FALSE(url->host.has_value());
  EXPECT_FALSE(url::parse_https_or_mailto("http://example.org/").has_value());
  EXPECT_FALSE(url::parse_https_or_mailto("//example.org/").has_value());
}

}  // namespace
}  // namespace vorn
