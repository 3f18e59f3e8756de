// Targets on a library of 100,000 photographs: a SetFavorite applied and committed
// under 200 ms with an incremental save under 1 KB; building and surveying the
// catalogue under 300 ms. Compare CPU time: the machine may be shared.
#include <benchmark/benchmark.h>

#include "apps/photos/src/apply.h"
#include "apps/photos/src/catalogue.h"
#include "apps/photos/src/codec.h"
#include "apps/photos/src/doc.h"
#include "host/actions/survey.h"

namespace {

constexpr size_t kPhotos = 100'000;

std::string content_of(size_t i) {
  std::string hex = std::to_string(i);
  return std::string(64 - hex.size(), '0') + hex;
}

// Photographs with folders, people, tags, capture days and a few locations and
// analyses, and 40 albums; saved and loaded, as a replica would hold it.
const std::string& saved_library() {
  static const std::string bytes = [] {
    crdt::Document doc;
    (void)doc.set_actor(crdt::ActorId("bench"));
    photos::PhotoLibrary library;
    library.photos.reserve(kPhotos);
    for (size_t i = 0; i < kPhotos; ++i) {
      photos::OpenImage image{"/p/" + std::to_string(i) + ".jpg", "Photo " + std::to_string(i),
                              4000, 3000, content_of(i)};
      photos::LibraryPhoto p = photos::photo_from_image(image);
      p.favorite = i % 7 == 0;
      p.folder = "folder " + std::to_string(i % 30);
      p.people = {"person " + std::to_string(i % 50)};
      p.tags = {"tag " + std::to_string(i % 100), "tag " + std::to_string(i % 13 + 100)};
      char day[16];
      std::snprintf(day, sizeof day, "%04zu-%02zu-%02zu", 1990 + i % 30, 1 + i % 12, 1 + i % 28);
      p.captured_at = day;
      if (i % 10 == 0) {
        p.location = photos::PhotoLocation{static_cast<double>(i % 90),
                                           static_cast<double>(i % 180),
                                           "place " + std::to_string(i % 40),
                                           {"user", "shared"}};
      }
      library.photos.push_back(std::move(p));
    }
    for (int a = 0; a < 40; ++a) {
      library.albums.push_back({"photos.album:a" + std::to_string(a),
                                "Album " + std::to_string(a),
                                {library.photos[a].id}});
    }
    auto lib = photos::ensure_library(doc);
    photos::write_library(doc, *lib, photos::PhotoLibrary{}, library);
    photos::write_edits(doc, photos::Edits{});
    doc.commit(0);
    return doc.save();
  }();
  return bytes;
}

crdt::Document load_library() {
  auto doc = crdt::Document::load(saved_library());
  (void)doc->set_actor(crdt::ActorId("agent"));
  doc->reset_save_point();
  // Change hashes are computed on first use after a load: once per replica, not per action.
  (void)doc->heads();
  return std::move(*doc);
}

void BM_SetFavoriteApplyCommitSave(benchmark::State& state) {
  crdt::Document doc = load_library();
  bool favorite = true;
  size_t bytes = 0;
  for (auto _ : state) {
    std::string id = "photos.photo:" + content_of(12345);
    auto status = photos::apply_photos_action(photos::SetFavorite{id, favorite}, doc);
    if (!status.ok()) state.SkipWithError(status.error().message().c_str());
    doc.commit(1);
    bytes = doc.save_incremental().size();
    favorite = !favorite;
  }
  state.counters["save_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SetFavoriteApplyCommitSave)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_CatalogueSurvey(benchmark::State& state) {
  crdt::Document doc = load_library();
  const photos::LocalVisionStatus vision = photos::LocalVisionStatus::not_ready();
  size_t records = 0;
  for (auto _ : state) {
    auto tree = photos::photos_resources(doc, vision);
    records = vorn_actions::door::survey(tree).size();
  }
  state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_CatalogueSurvey)->Unit(benchmark::kMillisecond)->Iterations(3);

// Other actions on a settled library read and write only what they name: one
// photograph's labels (the metadata index moves with them), an album, a person
// over the photographs that carry the label, a removal.
void BM_OtherActionsApplyCommitSave(benchmark::State& state) {
  crdt::Document doc = load_library();
  const std::string photo = "photos.photo:" + content_of(12345);
  const photos::PhotosAction actions[] = {
      photos::SetMetadata{photo, "folder 1", {"person 1"}, {"tag 7"}, "2001-02-03"},
      photos::RenameAlbum{"photos.album:a3", "Summer"},
      photos::SetAlbumMembership{"photos.album:a3", {photo}},
      photos::RenamePerson{"person 49", "person 48"},
      photos::RemovePhoto{"photos.photo:" + content_of(777)},
  };
  const auto& action = actions[state.range(0)];
  // The first write and commit after a load pay once for the replica (as the first
  // SetFavorite above does): leave that out of one action's cost.
  (void)photos::apply_photos_action(photos::SetFavorite{photo, true}, doc);
  doc.commit(1);
  (void)doc.save_incremental();
  size_t bytes = 0;
  for (auto _ : state) {
    auto status = photos::apply_photos_action(action, doc);
    if (!status.ok()) state.SkipWithError(status.error().message().c_str());
    doc.commit(1);
    bytes = doc.save_incremental().size();
  }
  state.SetLabel(std::string(photos::variant_name(action)));
  state.counters["save_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_OtherActionsApplyCommitSave)
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The parts of an action's cost: reading the library, and writing it back unchanged.
void BM_ReadLibrary(benchmark::State& state) {
  crdt::Document doc = load_library();
  for (auto _ : state) benchmark::DoNotOptimize(photos::read_library(doc));
}
BENCHMARK(BM_ReadLibrary)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WriteUnchangedLibrary(benchmark::State& state) {
  crdt::Document doc = load_library();
  auto library = photos::read_library(doc);
  auto lib = photos::ensure_library(doc);
  for (auto _ : state) photos::write_library(doc, *lib, library, library);
}
BENCHMARK(BM_WriteUnchangedLibrary)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
