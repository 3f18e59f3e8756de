// Asking before acting (--confirm): the plan the agent proposes for an instruction
// instead of carrying it out, how it reads to a person, and whether it still applies
// when the person says to go ahead.
//
// A proposal is a value kept by the watch loop: the steps as decided, the paragraph
// that holds the proposal (the instruction's, written over), and when it was made.
// A proposal older than kPlanLifetime, or one a step of which no longer binds to what
// the room offers, is proposed again instead of carried out.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/agent/src/catalogue/catalogue_entry.h"
#include "apps/agent/src/plan/plan.h"

namespace vorn_agent {

inline constexpr std::chrono::minutes kPlanLifetime{10};

struct ProposedPlan {
  std::string paragraph;    // holds the proposal
  std::string instruction;  // as decided (lower case)
  std::string written;      // as the person wrote it
  std::string summary;      // the decision's summary text
  std::vector<ExecutionStep> steps;
  std::chrono::steady_clock::time_point proposed_at;
};

// The proposal sentence after the agent's name: "I would {step}, then {step} — say
// "{name}: go" to carry it out, or edit the instruction."
std::string proposal_sentence(const std::vector<ExecutionStep>& steps,
                              const std::vector<CatalogueEntry>& offers, std::string_view name);

// The first step that no longer binds against `offers`, as the operation it names;
// nullopt when every step still does.
std::optional<std::string> first_unbound_step(const std::vector<ExecutionStep>& steps,
                                              const std::vector<CatalogueEntry>& offers,
                                              std::string_view instruction);

}  // namespace vorn_agent
