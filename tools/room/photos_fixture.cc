/*
 * Builds a photos document from a JSON fixture and hosts it for a room. The fixture's library,
 * open image and edits are all read before the document is made, then written to it and committed
 * together. From then on the host answers joins and snapshot requests from that document, merges
 * mutations into it, and can write its state back as JSON under the same three keys.
 */
#include "tools/room/photos_fixture.h"

#include "apps/photos/src/codec.h"
#include "apps/photos/src/doc.h"
#include "host/common/strict_json.h"
#include "host/folio/history.h"

namespace vorn_room {
namespace {

// The member `key` of the fixture read as T; `fallback` when absent or null.
template <typename T>
vorn::Result<T> member(const nlohmann::json& fixture, const char* key, T fallback) {
  auto it = fixture.find(key);
  if (it == fixture.end() || it->is_null()) return fallback;
  // Goes back through text so that the photos codec does the reading, and its message is then
  // prefixed with the key.
  auto value = photos::from_json_text<T>(it->dump());
  if (!value.ok()) return vorn::Error("`" + std::string(key) + "`: " + value.error().message());
  return value;
}

}  // namespace

vorn::Result<PhotosHost> PhotosHost::from_fixture(std::string name, vorn_wire::Route route,
                                                  std::string_view fixture,
                                                  const vorn::Clock& clock) {
  VORN_ASSIGN_OR_RETURN(auto parsed,
                        vorn::parse_strict_json(fixture).context("the photos fixture is not JSON"));
  if (!parsed.is_object()) return vorn::Error("the photos fixture is not a JSON object");
  auto library = member(parsed, "library", photos::PhotoLibrary{});
  // T is spelled out because std::nullopt alone would deduce its own type instead of the optional.
  auto image = member<std::optional<photos::OpenImage>>(parsed, "image", std::nullopt);
  auto edits = member(parsed, "edits", photos::Edits{});
  // Must come before the results are dereferenced below. The first failure in this order is
  // reported: with a bad library and bad edits, only the library is named.
  for (const vorn::Error* e :
       {library.ok() ? nullptr : &library.error(), image.ok() ? nullptr : &image.error(),
        edits.ok() ? nullptr : &edits.error()}) {
    if (e) return e->context("the photos fixture does not read");
  }

  crdt::Document doc;
  // Set before the first write, so that the seeded changes are made under this actor.
  if (auto actor = doc.set_actor(crdt::ActorId(name)); !actor.ok()) {
    return vorn::Error("set the actor: " + actor.error().message());
  }
  auto lib = photos::ensure_library(doc);
  if (!lib) return vorn::Error("could not create the photo library");
  photos::write_library(doc, *lib, photos::read_library(doc), *library);
  // Unwraps the Result only; the image inside may still be nullopt when the fixture has none.
  photos::write_open_image(doc, *image);
  photos::write_edits(doc, *edits);
  folio::history::commit_stamped_with_message(doc, clock, "seeded the photo library");
  // Follows the commit, so the seeded changes lie before the save point.
  doc.reset_save_point();
  return PhotosHost(std::move(route), std::move(doc));
}

std::vector<Outgoing> PhotosHost::on_join() { return {snapshot_of(doc_, std::nullopt)}; }

vorn::Result<std::vector<std::string>> PhotosHost::on_mutation(
    const vorn_wire::DocumentMutation& mutation, std::vector<Outgoing>& out) {
  // What the merge has to send goes into `out`, while its lines are the return value; a failure is
  // reported with the sender.
  auto lines = merge_mutation(doc_, route_, mutation, out);
  if (!lines.ok()) {
    return vorn::Error("merge a library update from " + mutation.sender + ": " +
                       lines.error().message());
  }
  return std::move(*lines);
}

// The request's contents are not used: the reply is the same snapshot a join gets.
std::optional<Outgoing> PhotosHost::on_snapshot_request(const vorn_wire::SnapshotRequest&) {
  return snapshot_of(doc_, std::nullopt);
}

std::string PhotosHost::fixture_json() const {
  vorn_actions::Json out = vorn_actions::Json::object();
  out["library"] = photos::to_json(photos::read_library(doc_));
  out["image"] = photos::to_json(photos::read_open_image(doc_));
  out["edits"] = photos::to_json(photos::read_edits(doc_));
  // With `replace`, invalid UTF-8 in a string becomes the replacement character; the default
  // handler would throw. Other non-ASCII text is written as it is.
  return out.dump(2, ' ', false, vorn_actions::Json::error_handler_t::replace) + "\n";
}

std::string PhotosHost::save() { return doc_.save(); }

}  // namespace vorn_room
