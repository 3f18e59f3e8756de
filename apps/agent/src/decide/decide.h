// Turning one settled instruction into steps: the offers the room makes right now,
// the language model's plan when it may decide, the keyword vocabulary otherwise, and
// the decision's log event.
//
// Offers and decisions are values built anew for every instruction; nothing here
// keeps state or writes to the room. The model conversation (model/conversation.h)
// decides through the model gateway when the model settings allow; the keyword
// vocabulary decides when it cannot. The document blocks are folio's document model
// read out (docs/namespaces.md says which "model" is which).
#pragma once

#include <string_view>
#include <variant>
#include <vector>

#include "apps/agent/src/catalogue/catalogue.h"
#include "apps/agent/src/model/gateway_port.h"
#include "apps/agent/src/plan/decision.h"
#include "apps/agent/src/plan/listing.h"
#include "apps/agent/src/plan/plan.h"
#include "apps/agent/src/room/replicas.h"
#include "apps/agent/src/room/session.h"
#include "apps/agent/src/startup/model_settings.h"
#include "host/common/clock.h"
#include "host/folio/model.h"

namespace vorn_agent {

// What an instruction is decided against, from one survey of the replicas (each
// adapter's resources are built once): the offers (the broker-published entries that
// read and are permitted, then every local entry of the survey whose target the broker
// does not publish too) and what the discovery tools know of the room
// (model/discovery_room.h).
struct OffersAndApps {
  std::vector<CatalogueEntry> offers;
  RoomApps apps;
};
OffersAndApps gather_offers_and_apps(const RoomSession& session, const DecisionContext& context);

// The language model's plan (asked through `model_gateway` when `model_settings` allow)
// when every step binds, else the keyword planner's steps with the reason the language
// model did not decide. The language model reads `instruction` (lower-cased); the keyword
// vocabulary reads `written`, the same text as the person wrote it, so that the words it
// quotes keep their case. `document_blocks` is the document the instruction stands in.
DecisionSummary decide(const ModelSettings& model_settings, std::string_view instruction,
                       std::string_view written, const folio::model::BlockList& document_blocks,
                       const std::vector<CatalogueEntry>& offers, const RoomApps& apps,
                       ModelGateway& model_gateway, vorn::Clock& clock);

// The INFO event whose message is the summary text.
void log_decision(const DecisionSummary& decision, std::string_view block,
                  std::string_view instruction);

}  // namespace vorn_agent
