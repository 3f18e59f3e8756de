// The photos side of `vorn-room host --photos FILE.json`: a photo library document
// seeded from a JSON fixture, announced to the room, kept up to date with the
// room's updates for its route, and written back in the fixture's shape.
//
// Fixture: {"library": {"photos": [LibraryPhoto…], "albums": [Album…]},
//           "image": OpenImage | null, "edits": Edits | null}
// ("image" and "edits" may be left out). No I/O here; single-threaded.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/clock.h"
#include "host/common/error.h"
#include "host/crdt/document.h"
#include "host/wire/messages.h"
#include "tools/room/hosted_doc.h"

namespace vorn_room {

inline constexpr size_t kMaxFixtureBytes = 64u << 20;

// The library, the open image and the edits of a photos document, in the fixture's shape.
std::string photos_fixture_json(const crdt::Document& doc);

class PhotosHost {
 public:
  // A new photos document written by `name` from the fixture text.
  static vorn::Result<PhotosHost> from_fixture(std::string name, vorn_wire::Route route,
                                               std::string_view fixture, const vorn::Clock& clock);

  // On joining: announce the document to the room.
  std::vector<Outgoing> on_join();
  // Merges an update for this host's route; one line per applied change.
  vorn::Result<std::vector<std::string>> on_mutation(const vorn_wire::DocumentMutation& mutation,
                                                     std::vector<Outgoing>& out);
  // Any peer asking for documents gets this one announced to the room: that is
  // how a participant that joined later comes to hold the photo library.
  std::optional<Outgoing> on_snapshot_request(const vorn_wire::SnapshotRequest& request);

  // The library, the open image and the edits, in the fixture's shape.
  std::string fixture_json() const;
  std::string save();
  const crdt::Document& doc() const { return doc_; }

 private:
  PhotosHost(vorn_wire::Route route, crdt::Document doc)
      : route_(std::move(route)), doc_(std::move(doc)) {}

  vorn_wire::Route route_;
  crdt::Document doc_;
};

}  // namespace vorn_room
