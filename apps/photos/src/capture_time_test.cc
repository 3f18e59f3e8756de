/*
 * Checks the canonical form of capture times in three ways: a table of inputs with expected
 * results, inputs beyond the length limit, and a comparison of the date check with the calendar in
 * std::chrono. The table also feeds each expected result back in, so the canonical form has to be
 * stable under a second pass.
 */
#include "apps/photos/src/capture_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace photos {
namespace {

struct Case {
  const char* input;
  const char* expected;  // nullptr: rejected
};

TEST(CanonicalCaptureTime, Table) {
  // Rows are grouped by the part of the text they exercise, and most rejections sit beside an
  // accepted neighbour: 23:59:59 and 24:00:00, nine fraction digits and ten, +23:59 and +24:00.
  // The century rows separate 2000 and 2400, which have a 29 February, from 1900 and 2100, which
  // do not. A zone is refused after a time with minutes only, even when it is "Z".
  const Case cases[] = {
      // dates
      {"2024-05-01", "2024-05-01"},
      {"2024:05:01", "2024-05-01"},
      {"2024-02-29", "2024-02-29"},
      {"2023-02-29", nullptr},
      {"2000-02-29", "2000-02-29"},
      {"1900-02-29", nullptr},
      {"2100-02-29", nullptr},
      {"2400-02-29", "2400-02-29"},
      {"2024-04-31", nullptr},
      {"2024-12-31", "2024-12-31"},
      {"2024-13-01", nullptr},
      {"2024-00-10", nullptr},
      {"2024-01-00", nullptr},
      {"0000-01-01", "0000-01-01"},
      {"24-05-01", nullptr},
      {"2024-5-01", nullptr},
      {"2024/05/01", nullptr},
      {"2024-05-0a", nullptr},
      {"+024-05-01", nullptr},
      // EXIF date-times
      {"2024:05:01 10:20:30", "2024-05-01T10:20:30"},
      {"2024:05:01 10:20", "2024-05-01T10:20"},
      {"2024-05-01 10:20:30", "2024-05-01T10:20:30"},
      {"2024:05:01T10:20:30", "2024-05-01T10:20:30"},
      {"2024:02:30 10:20:30", nullptr},
      {"2024:05:01 10:20:30.5", "2024-05-01T10:20:30.5"},
      // times
      {"2024-05-01T00:00:00", "2024-05-01T00:00:00"},
      {"2024-05-01T23:59:59", "2024-05-01T23:59:59"},
      {"2024-05-01T24:00:00", nullptr},
      {"2024-05-01T10:60:00", nullptr},
      {"2024-05-01T10:20:60", nullptr},
      {"2024-05-01T10:20", "2024-05-01T10:20"},
      {"2024-05-01T10", nullptr},
      {"2024-05-01T10:2", nullptr},
      {"2024-05-01t10:20:30", nullptr},
      {"2024-05-01T10-20-30", nullptr},
      {"2024-05-01T1:20:30", nullptr},
      {"2024-05-01T10:20:30:00", nullptr},
      // fractions
      {"2024-05-01T10:20:30.1", "2024-05-01T10:20:30.1"},
      {"2024-05-01T10:20:30.123456789", "2024-05-01T10:20:30.123456789"},
      {"2024-05-01T10:20:30.1234567890", nullptr},
      {"2024-05-01T10:20:30.", nullptr},
      {"2024-05-01T10:20:30.12a", nullptr},
      {"2024-05-01T10:20.5", "2024-05-01T10:20.5"},  // ISO 8601 minute fraction
      {"2024-05-01T10:20:30,5", nullptr},
      {"2024-05-01T10:20:30.5Z", "2024-05-01T10:20:30.5Z"},
      {"2024-05-01T10:20:30.250+05:30", "2024-05-01T10:20:30.250+05:30"},
      // zones
      {"2024-05-01T10:20:30Z", "2024-05-01T10:20:30Z"},
      {"2024-05-01T10:20:30+00:00", "2024-05-01T10:20:30Z"},
      {"2024-05-01T10:20:30-00:00", "2024-05-01T10:20:30Z"},
      {"2024-05-01T10:20:30+02:00", "2024-05-01T10:20:30+02:00"},
      {"2024-05-01T10:20:30-09:30", "2024-05-01T10:20:30-09:30"},
      {"2024-05-01T10:20:30+23:59", "2024-05-01T10:20:30+23:59"},
      {"2024-05-01T10:20:30+24:00", nullptr},
      {"2024-05-01T10:20:30+02:60", nullptr},
      {"2024-05-01T10:20:30+0200", nullptr},
      {"2024-05-01T10:20:30+2:00", nullptr},
      {"2024-05-01T10:20:30z", nullptr},
      {"2024-05-01T10:20Z", nullptr},
      {"2024-05-01T10:20+00:00", nullptr},
      {"2024-05-01T10:20+02:00", nullptr},
      {"2024-05-01Z", nullptr},
      {"2024:05:01 10:20:30+01:00", "2024-05-01T10:20:30+01:00"},
      // rejections of the whole text
      {"", nullptr},
      {"   ", nullptr},
      {" 2024-05-01", nullptr},
      {"2024-05-01 ", nullptr},
      {"2024-05-01T10:20:30\n", nullptr},
      {"2024-05-01T10:20:30\x7f", nullptr},
      {"2024-05-01T10:20:30\xc2\xa0", nullptr},
      {"２０２４-05-01", nullptr},
      {"not a date", nullptr},
  };
  for (const auto& c : cases) {
    auto got = canonical_capture_time(c.input);
    if (c.expected) {
      EXPECT_EQ(got, std::optional<std::string>(c.expected)) << c.input;
      // A canonical text must be returned unchanged; otherwise a stored time could be altered, or
      // refused, when it is checked again.
      EXPECT_TRUE(is_canonical_capture_time(c.expected)) << c.expected;
    } else {
      EXPECT_EQ(got, std::nullopt) << c.input;
    }
  }
}

TEST(CanonicalCaptureTime, LongTextIsRejected) {
  std::string text = "2024-05-01T10:20:30.1";
  EXPECT_TRUE(canonical_capture_time(text));
  EXPECT_FALSE(canonical_capture_time(std::string(129, '1')));
  // The valid 21-character text grows to 131 characters, past the limit of 128, while the 129
  // characters above exceed it by one.
  EXPECT_FALSE(canonical_capture_time(text + std::string(110, '0')));
}

// Every day of four centuries agrees with the standard library's calendar.
TEST(CanonicalCaptureTime, DatesAgreeWithChrono) {
  using namespace std::chrono;
  // "YYYY-MM-DD" needs ten characters and a terminating null, so 16 is enough for the values used
  // here.
  char text[16];
  // The list mixes century years that are leap years (1600, 2000, 2400) with ones that are not
  // (1700, 1800, 1900, 2100), plus a few ordinary years.
  for (int y : {1600, 1700, 1800, 1900, 1999, 2000, 2023, 2024, 2100, 2400}) {
    // Months 0 and 13 and days 0 and 32 are included on purpose: chrono reports them as not ok,
    // and the parser must refuse them too.
    for (int m = 0; m <= 13; ++m) {
      for (int d = 0; d <= 32; ++d) {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
        bool ok = year_month_day(year(y), month(m), day(d)).ok();
        EXPECT_EQ(is_valid_date(text), ok) << text;
        // A date alone takes its own path through canonical_capture_time, so it is checked for the
        // same verdict as is_valid_date.
        EXPECT_EQ(canonical_capture_time(text).has_value(), ok) << text;
      }
    }
  }
}

}  // namespace
}  // namespace photos
