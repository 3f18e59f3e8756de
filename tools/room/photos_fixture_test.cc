/*
 * Checks a photos host from seeding to export, using a second document as the peer. The first test
 * follows one change: the host's snapshot is loaded as a replica, the replica is edited, and its
 * incremental save goes back through on_mutation and must appear in the exported JSON. The second
 * test feeds fixtures that fail at different stages and checks that the error chain still names
 * the fixture.
 */
#include "tools/room/photos_fixture.h"

#include <gtest/gtest.h>

#include "apps/photos/src/apply.h"
#include "apps/photos/src/codec.h"
#include "apps/photos/src/doc.h"

namespace vorn_room {
namespace {

const vorn_wire::Route kRoute{"so.vorn.photos", "6f1c1a52-8d4e-4c43-9d43-3d3b0c2c9d11",
                              std::nullopt};

// Has no "edits" member, so seeding falls back to default edits; the rotate_quarters check below
// reads that default back.
const char* kFixture = R"({
  "library": {
    "photos": [{"id": "photos.photo:path:/a.jpg",
                "image": {"path": "/a.jpg", "name": "Beach", "width": 4, "height": 3, "content": null},
                "favorite": false, "folder": "Trips", "people": ["Ann"], "tags": [],
                "captured_at": null, "location": null, "analysis": null}],
    "albums": [{"id": "photos.album:trip", "name": "Trip", "photo_ids": ["photos.photo:path:/a.jpg"]}]
  },
  "image": null
})";

TEST(PhotosHost, SeedsMergesAndWritesBackTheFixture) {
  vorn::FakeClock clock;
  auto host = PhotosHost::from_fixture("Photos", kRoute, kFixture, clock);
  ASSERT_TRUE(host.ok()) << host.error().chain();
  EXPECT_TRUE(photos::is_photos_document(host->doc()));
  auto library = photos::read_library(host->doc());
  ASSERT_EQ(library.photos.size(), 1u);
  EXPECT_EQ(library.albums[0].name, "Trip");
  auto join = host->on_join();
  ASSERT_EQ(join.size(), 1u);
  EXPECT_FALSE(join[0].to);

  // A peer's replica favourites the photograph and sends the change for the route.
  auto snapshot = std::get<vorn_wire::DocumentSnapshot>(join[0].message).bytes;
  auto peer = crdt::Document::load(std::string(snapshot.begin(), snapshot.end()));
  ASSERT_TRUE(peer.ok());
  ASSERT_TRUE(peer->set_actor(crdt::ActorId("Claude")).ok());
  // Moves the save point past the loaded history, so that save_incremental below yields just the
  // favourite change.
  peer->reset_save_point();
  ASSERT_TRUE(
      photos::apply_photos_action(photos::SetFavorite{library.photos[0].id, true}, *peer).ok());
  peer->commit(1);
  std::string update = peer->save_incremental();
  std::vector<Outgoing> out;
  // The same bytes are delivered twice. This first route shares the host's room id and differs in
  // its first field alone, which is enough to keep the change out.
  vorn_wire::DocumentMutation other{vorn_wire::MutationKind::kOtherRoute,
                                    {"so.vorn.chat", kRoute.room_id, std::nullopt},
                                    vorn_wire::Bytes(update.begin(), update.end()),
                                    "Claude"};
  EXPECT_TRUE(host->on_mutation(other, out)->empty());  // another route: ignored
  other.route = kRoute;
  auto lines = host->on_mutation(other, out);
  ASSERT_TRUE(lines.ok());
  ASSERT_EQ(lines->size(), 1u);
  EXPECT_NE((*lines)[0].find("by Claude"), std::string::npos);

  auto written = nlohmann::json::parse(host->fixture_json());
  EXPECT_EQ(written["library"]["photos"][0]["favorite"], true);
  EXPECT_EQ(written["image"], nullptr);
  EXPECT_EQ(written["edits"]["rotate_quarters"], 0);
  // The request names another app, and the host still answers with its snapshot.
  EXPECT_TRUE(host->on_snapshot_request({"so.vorn.word-processor", std::nullopt, "agent"}));
}

TEST(PhotosHost, BadFixturesAreRefusedWithTheirCause) {
  vorn::FakeClock clock;
  // `[]` parses but is no object, `{` does not parse, and the other three parse but fail while a
  // member is decoded.
  for (const char* bad : {"[]", "{", R"({"library": {"photos": [{}]}})",
                          R"({"image": {"path": 1}})", R"({"edits": {"crop": 1}})"}) {
    auto host = PhotosHost::from_fixture("Photos", kRoute, bad, clock);
    ASSERT_FALSE(host.ok()) << bad;
    EXPECT_NE(host.error().chain().find("photos fixture"), std::string::npos) << bad;
  }
}

}  // namespace
}  // namespace vorn_room
