// Fetching the catalogue the room's action host publishes, page by page.
//
// A refresh asks for the first page and follows the cursors to the last one, waiting
// up to 10 s for each answer; document mutations that arrive meanwhile are applied
// at once and every other event is put back for the watch loop. A page marked
// restart discards what was gathered and starts over from the first page. Only the
// finished catalogue replaces the session's; a refusal, silence, or a catalogue that
// does not end within the caps below is logged and keeps the previous one. Published
// records that do not read are logged and left out.
#pragma once

#include <chrono>
#include <cstddef>

#include "apps/agent/src/room/session.h"
#include "host/common/error.h"

namespace vorn_agent {

inline constexpr std::chrono::seconds kCatalogueRefreshInterval{1};
inline constexpr std::chrono::seconds kCataloguePageWait{10};
// Bounds on what one refresh takes from the room, restarts included.
struct CatalogueLimits {
  size_t pages = 1024;
  size_t actions = 10000;
};

// Never fetched, or the last successful fetch is at least a second old.
bool catalogue_refresh_due(const BrokerCatalogue& catalogue, vorn::Clock::Instant now);

// Fetches the whole catalogue. Only an error of the connection or of applying a
// document mutation is returned.
vorn::Status refresh_broker_catalogue(RoomSession& session, CatalogueLimits limits = {});

}  // namespace vorn_agent
