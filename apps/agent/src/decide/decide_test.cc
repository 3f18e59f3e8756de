/*
 * Checks the one-line text of a decision: a model decision shows its explanation after a prefix, a
 * keyword decision shows just the reason the model did not decide.
 */
#include "apps/agent/src/decide/decide.h"

#include <gtest/gtest.h>

namespace vorn_agent {
namespace {

TEST(Decision, SummaryTextNamesWhoDecided) {
  // The summaries hold no steps and zero offers, since the expected texts mention neither count.
  struct Case {
    DecisionSummary summary;
    const char* text;
  } cases[] = {
      {{DecisionSummary::ByModel{"the table is above"}, {}, 0},
       "claude-opus-5: the table is above"},
      {{DecisionSummary::ByKeywords{NoPlanReason::no_api_key()}, {}, 0}, "no api key"},
      {{DecisionSummary::ByKeywords{NoPlanReason::switched_off()}, {}, 0}, "switched off"},
      {{DecisionSummary::ByKeywords{NoPlanReason::call_failed("the call timed out")}, {}, 0},
       "the call failed: the call timed out"},
      {{DecisionSummary::ByKeywords{NoPlanReason::unbound("NotExported(\"x#y\")")}, {}, 0},
       "answered NotExported(\"x#y\"), which the app does not export"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.summary.text(), c.text);
}

}  // namespace
}  // namespace vorn_agent
