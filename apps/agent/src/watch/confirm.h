// Watch mode with --confirm: a settled instruction gets the agent's plan written over it
// instead of being carried out, and "{name}: go" (or "yes", "do it") carries out the
// last plan proposed in the document, re-checked against the document as it is then.
//
// Proposing records nothing but the reply. A plan older than ten minutes, or one a
// step of which no longer binds to what the room offers, is proposed again over the go
// paragraph instead of being carried out; nothing of it is done then. Carrying a plan
// out removes the go paragraph first (outside the run: it is the person's, not part of
// the work) and then runs the plan as the proposal paragraph's instruction, which the
// run removes at its end like any instruction.
#pragma once

#include <string>

#include "apps/agent/src/model/gateway_port.h"
#include "host/common/error.h"
#include "host/folio/model.h"

namespace vorn_agent {

struct RoomSession;
struct WatchState;

// Acts on the settled instruction in paragraph `block`; true when a plan was carried
// out or the instruction was answered for good, false when a plan was proposed.
// The language model decides through `model_gateway`; `written` is the instruction as
// the person wrote it, for the keyword vocabulary.
vorn::Result<bool> act_with_confirmation(RoomSession& session, WatchState& state,
                                         ModelGateway& model_gateway, const std::string& block,
                                         const std::string& instruction,
                                         const std::string& written,
                                         folio::model::BlockList blocks);

}  // namespace vorn_agent
