// The chat side of `vorn-room host --chat`: a chat document seeded from a fixture
// and held for one route, as the chat application holds it. It announces the
// document to the whole room on joining (so that agents come to hold a replica)
// and again whenever a participant asks for another app's document (one that joined
// later is asking for its own), merges the updates sent for its route and answers
// snapshot requests for its app on its route.
//
// ChatHost does no I/O, like RoomHost; vorn-room serves it over a joined
// connection as it serves the other hosts. Single-threaded.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/actions/json.h"
#include "host/common/clock.h"
#include "host/common/error.h"
#include "host/crdt/document.h"
#include "host/wire/messages.h"
#include "tools/room/hosted_doc.h"

namespace vorn_room {

class ChatHost {
 public:
  // A new chat document from the fixture (chat_fixture.h), written by `name`.
  static vorn::Result<ChatHost> from_fixture(std::string name, vorn_wire::Route route,
                                             std::string_view fixture_json,
                                             const vorn::Clock& clock);

  // On joining: the whole document to the room.
  std::vector<Outgoing> on_join();
  // Merges an update for this host's route (others are ignored); one line per
  // change applied. Asks for a snapshot when changes wait for ones it lacks.
  vorn::Result<std::vector<std::string>> on_mutation(const vorn_wire::DocumentMutation& mutation,
                                                     std::vector<Outgoing>& out);
  // The whole snapshot: to the route when the request names this host's app, else
  // announced to the room.
  std::optional<Outgoing> on_snapshot_request(const vorn_wire::SnapshotRequest& request);

  vorn_actions::Json fixture_json() const;
  std::string save();
  const crdt::Document& doc() const { return doc_; }

 private:
  ChatHost(vorn_wire::Route route, crdt::Document doc)
      : route_(std::move(route)), doc_(std::move(doc)) {}

  vorn_wire::Route route_;
  crdt::Document doc_;
};

}  // namespace vorn_room
