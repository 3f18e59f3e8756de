// Arbitrary "photos.action" payloads: decoding and application never crash, what
// decodes reads back as itself, a refused action leaves the document unchanged,
// and an accepted one leaves the metadata index as a rebuild would.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "apps/photos/src/apply.h"
#include "apps/photos/src/codec.h"
#include "apps/photos/src/doc.h"
#include "fuzz/action_fuzz.h"

namespace {

photos::LibraryPhoto photo(const std::string& name, char content) {
  photos::OpenImage image{"/p/" + name + ".jpg", name, 640, 480, std::string(64, content)};
  return photos::photo_from_image(image);
}

// Three photographs (people, a location, an analysis), one album, the first
// photograph open with a crop.
crdt::Document small_document() {
  return vorn_fuzz::committed_copy([] {
    crdt::Document d;
    (void)d.set_actor(crdt::ActorId("fuzzer"));
    photos::PhotoLibrary library;
    auto a = photo("a", 'a'), b = photo("b", 'b'), c = photo("c", 'c');
    a.people = {"ann", "bo"};
    a.tags = {"sea"};
    a.folder = "trips";
    b.location = photos::PhotoLocation{1, 2, "home", {"exif", "shared"}};
    photos::ImageAnalysis analysis;
    analysis.ocr_text = "exit";
    analysis.objects = {"door"};
    analysis.provenance = {"local-ocr", "", "", "", "eng", std::string(64, 'c'), "shared"};
    c.analysis = analysis;
    library.photos = {a, b, c};
    library.albums = {{"photos.album:trip", "trip", {a.id, b.id}}};
    auto lib = photos::ensure_library(d);
    if (lib) photos::write_library(d, *lib, photos::PhotoLibrary{}, library);
    photos::write_open_image(d, a.image);
    photos::write_edits(d, photos::Edits{{0.1, 0.1, 0.5, 0.5}, 1});
    return d;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto action = photos::decode_photos_action(vorn_fuzz::payload_of(data, size));
  if (!action) return 0;
  vorn_fuzz::require_read_back(
      photos::decode_photos_action(photos::encode_photos_action(*action).payload), *action);
  crdt::Document doc = small_document();
  auto status = photos::apply_photos_action(*action, doc);
  if (!status.ok()) {
    if (doc.has_pending()) std::abort();
    return 0;
  }
  doc.commit(0);
  if (auto lib = photos::settled_library(doc)) {
    photos::rebuild_metadata_index(doc, *lib, photos::read_library(doc));
    if (doc.has_pending()) std::abort();
  }
  return 0;
}
