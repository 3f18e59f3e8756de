/*
 * Tests parsing and lookup through the public calls, with a new manager for each test and, among
 * the malformed cases, for each bundle. They pin the order of own locale, fallback and key, and
 * also the exact error texts, so rewording a message in add_resource means changing the table
 * here.
 */
#include "host/ui/i18n.h"

#include <gtest/gtest.h>

namespace vorn_ui::i18n {
namespace {

TEST(I18nManager, LooksUpTextsAndAnswersTheKeyWhenMissing) {
  auto manager = I18nManager::init();
  ASSERT_TRUE(manager
                  .add_resource("en-US",
                                "photos-timeline = Timeline\n"
                                "photos-crop-noop = Zoom in first — cropping would change nothing\n"
                                "\n# a comment\n"
                                "photos-photographs = photographs")
                  .ok());
  EXPECT_EQ(manager.lookup("photos-timeline"), "Timeline");
  EXPECT_EQ(manager.lookup("photos-crop-noop"), "Zoom in first — cropping would change nothing");
  EXPECT_EQ(manager.lookup("photos-photographs"), "photographs");
  EXPECT_EQ(manager.lookup("photos-unknown"), "photos-unknown");
}

TEST(I18nManager, PrefersItsLocaleThenFallsBackToEnglish) {
  auto manager = I18nManager::init("de-DE");
  ASSERT_TRUE(manager.add_resource("en-US", "a = Open\nb = Close\n").ok());
  ASSERT_TRUE(manager.add_resource("de-DE", "a = Öffnen\n").ok());
  EXPECT_EQ(manager.lookup("a"), "Öffnen");
  // The German bundle has no `b`, so the answer comes from the en-US one.
  EXPECT_EQ(manager.lookup("b"), "Close");
}

TEST(I18nManager, RefusesAMalformedBundleWholeAndNamesTheLine) {
  struct Case {
    const char* bundle;
    const char* error;
  } cases[] = {
      {"a = A\nno equals sign here\n", "line 2 of the en-US messages is not of the form `key = text`"},
      {" = nameless\n", "line 1 of the en-US messages is not of the form `key = text`"},
      {"bad key = x\n", "line 1 of the en-US messages is not of the form `key = text`"},
      {"a = A\na = again\n", "line 2 of the en-US messages repeats the key `a`"},
      {"a = \xff\xfe\n", "line 1 of the en-US messages is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto manager = I18nManager::init();
    auto status = manager.add_resource("en-US", c.bundle);
    ASSERT_FALSE(status.ok()) << c.bundle;
    EXPECT_EQ(status.error().message(), c.error);
    EXPECT_EQ(manager.lookup("a"), "a") << "nothing of a refused bundle is kept";
  }
}

}  // namespace
}  // namespace vorn_ui::i18n
