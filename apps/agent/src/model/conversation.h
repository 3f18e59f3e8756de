// The model conversation: asks a language model what one instruction means in terms
// of the room's operations. The model is offered the four discovery tools; its
// discovery calls are answered turn by turn until it answers with `plan`, which is
// checked against the ids the conversation's listings returned.
//
// A conversation lives for one instruction: its messages, its returned ids and its
// time budget start with the call and end with it. It runs on the caller's thread
// and blocks it for at most the settings' timeout: before every gateway call the
// remaining budget is measured on `clock`, and the call is given only that.
#pragma once

#include <string_view>
#include <variant>

#include "apps/agent/src/plan/decision.h"
#include "apps/agent/src/plan/listing.h"
#include "apps/agent/src/model/gateway_port.h"
#include "apps/agent/src/startup/model_settings.h"
#include "apps/agent/src/plan/plan.h"
#include "host/common/clock.h"
#include "host/folio/model.h"

namespace vorn_agent {

// At most this many gateway calls are made in one conversation.
inline constexpr size_t kMaxTurns = 12;

// The model's plan, or why there is none: SwitchedOff when the model may not be
// used, NoApiKey without settings or when the gateway says no model can be reached,
// CallFailed with the failure's text otherwise.
std::variant<Plan, NoPlanReason> model_plan(const ModelSettings& settings,
                                            std::string_view instruction,
                                            const folio::model::BlockList& blocks,
                                            const RoomView& room, ModelGateway& gateway,
                                            vorn::Clock& clock, size_t step_cap = kStepCap);

}  // namespace vorn_agent
