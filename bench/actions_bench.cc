// Targets: surveying 10,000 resources with 5 actions each stays under 10 ms;
// binding a 4,096-element id array against the photo-id schema under 1 ms.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "host/actions/params.h"
#include "host/actions/resource.h"
#include "host/actions/survey.h"

namespace {

using vorn_actions::ActionParam;
using vorn_actions::ActionSpec;
using vorn_actions::EncodedAction;
using vorn_actions::Json;
using vorn_actions::ParamKind;
using vorn_actions::Resource;

// maxItems equals the number of ids that BM_BindJson4096Ids sends, so that benchmark binds the
// largest array the schema admits. uniqueItems means the generated ids must all differ.
Json photo_ids_schema() {
  return {{"type", "array"},
          {"minItems", 0},
          {"maxItems", 4096},
          {"uniqueItems", true},
          {"items", {{"type", "string"}, {"minLength", 1}, {"maxLength", 4096}}}};
}

// Five actions shaped like the applications' own: fixed, destructive,
// with a contract, with a text parameter and with a schema-carrying array.
std::vector<ActionSpec> five_actions() {
  // The encoder returns an empty action, so these specs are fit for surveying but carry no real
  // payload.
  auto encoder = [](const vorn_actions::params::ActionArgs&) { return EncodedAction{}; };
  ActionParam ids =
      ActionParam("photo_ids", "JSON array of stable photo ids", true, ParamKind::kArray)
          .with_schema(photo_ids_schema());
  return {
      ActionSpec("open", "Open album", "", {}, "photos.operation", encoder)
          .with_contract({vorn_actions::ActionContract::Effect::kPresentation,
                          false,
                          {"device-local", "presentation"}}),
      ActionSpec("remove", "Remove", "", {}, "photos.action", encoder).destructive(),
      ActionSpec("rename", "Rename album", "New album name",
                 {ActionParam("name", "new album name", true, ParamKind::kText)}, "photos.action",
                 encoder)
          .with_description("Change this album's visible name while keeping its stable id"),
      ActionSpec("set-membership", "Set album membership", "JSON array of photos.photo:… ids",
                 {ids}, "photos.action", encoder),
      ActionSpec("save", "Save album", "Name and complete membership",
                 {ActionParam("name", "visible album name", true, ParamKind::kText), ids},
                 "photos.action", encoder),
  };
}

// A root with 99 children of 100 leaves: 10,000 resources in all.
std::vector<Resource> tree() {
  std::vector<ActionSpec> actions = five_actions();
  // Takes the resource by value and returns it, so calls can be nested around a temporary. The
  // five specs are passed as const references and thus stay usable for the next resource.
  auto with_actions = [&](Resource r) {
    for (const ActionSpec& a : actions) r.with_action(a);
    return r;
  };
  Resource root = with_actions(Resource("photos.library", "photos.library", "Photo library"));
  // Starts at 1 because the root counts. Each full group adds one parent and 100 leaves, so 99
  // groups give 1 + 99 * 101 = 10,000 and both loops stop exactly there.
  int made = 1;
  for (int group = 0; made < 10'000; ++group) {
    Resource parent =
        with_actions(Resource("photos.album:" + std::to_string(group), "photos.album", "Album"));
    ++made;
    for (int leaf = 0; leaf < 100 && made < 10'000; ++leaf, ++made) {
      parent.with_child(with_actions(
          Resource("photos.photo:" + std::to_string(group) + "-" + std::to_string(leaf),
                   "photos.photo", "Photograph")));
    }
    // The parent is moved into the root only after its leaves are attached, since it must not be
    // used afterwards.
    root.with_child(std::move(parent));
  }
  return {std::move(root)};
}

void BM_Survey10kResources(benchmark::State& state) {
  // Built once before the timed loop, so constructing the tree is not part of the result.
  std::vector<Resource> resources = tree();
  size_t records = 0;
  for (auto _ : state) {
    auto surveyed = vorn_actions::door::survey(resources);
    // Kept outside the loop so that it can be reported as a counter. It lets a reader confirm how
    // much was surveyed, but nothing here checks the number.
    records = surveyed.size();
    benchmark::DoNotOptimize(surveyed.data());
  }
  state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_Survey10kResources)->Unit(benchmark::kMillisecond);

void BM_BindJson4096Ids(benchmark::State& state) {
  std::vector<ActionParam> params{
      ActionParam("photo_ids", "JSON array of stable photo ids", true, ParamKind::kArray)
          .with_schema(photo_ids_schema())};
  Json ids = Json::array();
  // Multiplying by 7919 keeps the ids distinct, as uniqueItems demands, and varies their length
  // from one digit to eight. The largest, 4095 * 7919 = 32,428,305, fits easily in an int.
  for (int i = 0; i < 4096; ++i) ids.push_back("photos.photo:" + std::to_string(i * 7919));
  Json args = {{"photo_ids", ids}};
  for (auto _ : state) {
    auto bound = vorn_actions::params::bind_json(params, args);
    // Without this check, a bind that failed early would show up as a very fast run instead of an
    // error.
    if (!bound.ok()) state.SkipWithError(bound.error().message().c_str());
    benchmark::DoNotOptimize(bound);
  }
}
BENCHMARK(BM_BindJson4096Ids)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
