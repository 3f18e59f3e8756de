/*
 * Checks both text forms of an error chain, and that a Result carries either a value or an error,
 * also through VORN_TRY.
 */
#include "host/common/error.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

Result<int> parse_positive(int v) {
  if (v <= 0) return Error("not positive");
  return v;
}

Status twice(int v) {
  // On failure the macro returns the error from here, turning a Result<int> error into a Status.
  VORN_TRY(parse_positive(v));
  return {};
}

TEST(Error, ChainAndDetailedFormsListEveryCause) {
  Error e = Error("io").context("read header").context("open document");
  EXPECT_EQ(e.chain(), "open document: read header: io");
  EXPECT_EQ(e.detailed(), "open document\n\nCaused by:\n    0: read header\n    1: io");
  EXPECT_EQ(Error("solo").detailed(), "solo");
  // A single cause is printed without a number.
  EXPECT_EQ(Error("a", Error("b")).detailed(), "a\n\nCaused by:\n    b");
}

TEST(Result, CarriesValueOrError) {
  EXPECT_EQ(*parse_positive(3), 3);
  EXPECT_FALSE(parse_positive(0).ok());
  EXPECT_EQ(parse_positive(0).error().message(), "not positive");
  EXPECT_TRUE(twice(1).ok());
  EXPECT_EQ(twice(-1).error().message(), "not positive");
}

}  // namespace
}  // namespace vorn
