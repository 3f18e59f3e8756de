/*
 * Builds the tree of resources and actions that the photos application offers for one library. The
 * entry points at the bottom obtain a library summary and hand it to LibraryTree, which makes the
 * root and hangs the fixed sections, the listed photographs and the label collections below it.
 * Counts come from the summary's totals, while the loops that list albums, places, periods and
 * labels stop at the header's caps, so a count may exceed the number of children shown. The
 * builders given to photos_action run when an action is encoded, not while the tree is built.
 */
#include "apps/photos/src/catalogue.h"

#include <map>

#include "apps/photos/src/capture_time.h"
#include "apps/photos/src/check.h"
#include "apps/photos/src/codec.h"
#include "apps/photos/src/doc.h"
#include "apps/photos/src/forms.h"
#include "apps/photos/src/messages.h"
#include "apps/photos/src/picture.h"
#include "apps/photos/src/summary.h"

namespace photos {
namespace {

// The noun is plural whatever the number, so a count of one reads "1 photographs".
std::string photographs(uint64_t n) { return std::to_string(n) + " photographs"; }

// A count is a child resource whose label carries the number as text. Its id is the parent's id
// plus "#count", so it is unique as long as a parent gets one such child; People builds its own
// with a different suffix.
Resource count_child(const std::string& parent_id, std::string label) {
  return Resource(parent_id + "#count", "photos.count", std::move(label));
}

// Adds an action whose operation is fully known now and takes no further arguments from this code.
// When operation_action gives no spec for the operation, the resource is left without that action
// and the description is dropped.
void add_operation(Resource& r, std::string key, std::string label, const PhotosOperation& op,
                   std::string description) {
  auto spec = operation_action(std::move(key), std::move(label), op);
  if (!spec) return;
  spec->with_description(std::move(description));
  r.with_action(std::move(*spec));
}

// Makes an action whose operation depends on the caller's arguments. The builder is moved into the
// encoder and kept there, so it must own whatever it captures; on encoding it turns the arguments
// into a PhotosAction, which becomes the payload under kActionType.
ActionSpec photos_action(std::string key, std::string label, std::string summary,
                         std::vector<ActionParam> params,
                         std::function<PhotosAction(const ActionArgs&)> build,
                         std::string description) {
  return ActionSpec(std::move(key), std::move(label), std::move(summary), std::move(params),
                    std::string(kActionType),
                    [build = std::move(build)](const ActionArgs& args) {
                      return encode_photos_action(build(args));
                    })
      .with_description(std::move(description));
}

// Reads the "photo_ids" argument, so an action using this must declare its list under that name. A
// non-string element comes back as a one-NUL string instead of being dropped, which leaves the
// refusal to the checks made when the action is applied.
std::vector<std::string> ids_arg(const ActionArgs& args) {
  return photo_id_list(args.array("photo_ids"));
}

// Turns one summary into one resource tree. It keeps references, not copies, so the summary and
// the vision status must both outlive the call to build(); the functions below use it as a
// temporary within a single expression.
class LibraryTree {
 public:
  LibraryTree(const LibrarySummary& library, const LocalVisionStatus& vision)
      : library_(library), vision_(vision) {}

  // The order of these calls is the order of the root's children, and the tests fix it: six
  // sections, then photographs, then collections. With six sections first, the first photograph
  // sits at child index 6.
  Resource build() {
    Resource root("photos.library", "photos.library", "Photo library");
    add_library_actions(root);
    root.with_child(analysis_queue());
    root.with_child(favorites());
    root.with_child(albums());
    root.with_child(places());
    root.with_child(people());
    root.with_child(timeline());
    // There is no cap here because the list was already cut when the summary was made: the entry
    // points pass kMaxPhotoResources to the reader or the summariser.
    for (const auto& photo : library_.first_photos) {
      root.with_child(photo_resource(photo, vision_));
    }
    add_collections(root);
    return root;
  }

 private:
  // These actions concern the library as a whole or a selection of photographs named by id. Their
  // order is visible to callers and is checked key by key in the tests.
  void add_library_actions(Resource& root) {
    add_operation(root, "open", "View photo library", ViewLibrary{},
                  "Browse and manage photographs in Photos");
    root.with_action(file_action("import", "Import photograph", FileOperation::kOpen));
    root.with_action(
        folder_action("import-directory", "Import photo folder", FolderOperation::kImport));
    root.with_action(
        folder_action("reindex-directory", "Reindex photo folder", FolderOperation::kReindex));
    root.with_action(photos_action(
        "create-album", "Create album", "Stable album id and visible name",
        {text_param("id", "stable album id, for example photos.album:holiday", true),
         text_param("name", "visible album name", true),
         photo_ids_param("JSON array of stable photo ids", false, 0)},
        [](const ActionArgs& args) {
          // The last field is true here and false in an album's own "save" action, which is what
          // tells creating an album from saving an existing one. The photo list is optional with a
          // minimum of 0, so leaving it out creates an empty album.
          return SaveAlbum{text_arg(args, "id"), text_arg(args, "name"), ids_arg(args), true};
        },
        "Create an album and its initial photograph membership atomically"));
    // The minimum of 1 in the id list's constraints rules out an empty batch, unlike the album and
    // person memberships, where an empty list has a meaning of its own.
    root.with_action(photos_action(
        "set-favorites", "Set favorites", "Photograph ids and desired favorite state",
        {photo_ids_param("non-empty JSON array of stable photograph resource ids", true, 1),
         bool_param("favorite", "whether to mark favorite", true)},
        [](const ActionArgs& args) {
          // The parameter is declared as required, so the fallback to false matters only if the
          // encoder is handed arguments without a boolean there.
          return SetFavorites{ids_arg(args), args.boolean("favorite").value_or(false)};
        },
        "Set the favorite marker for a bounded batch of selected photographs"));
    const std::vector<std::string> modes = {"set", "add", "remove", "clear"};
    // Each dimension has a required apply flag next to its optional values, so "leave alone" and
    // "clear" stay distinct: apply_folder false keeps the folder, while apply_folder true without
    // a folder clears it. The encoder is passed to ActionSpec directly, since
    // encode_metadata_batch already yields the encoded action and needs no builder wrapped by
    // photos_action.
    root.with_action(
        ActionSpec(
            "set-metadata-batch", "Edit selected photo details",
            "Photograph ids and explicit metadata dimensions to replace",
            {photo_ids_param("non-empty JSON array of stable photograph resource ids", true, 1),
             bool_param("apply_folder", "replace folder values", true),
             text_param("folder", "new folder; omit to clear", false),
             bool_param("apply_people", "apply people operation", true),
             text_param("people", "comma-separated people labels", false),
             text_param("people_mode", "set, add, remove, or clear", false).with_choices(modes),
             bool_param("apply_tags", "apply tag operation", true),
             text_param("tags", "comma-separated tag labels", false),
             text_param("tags_mode", "set, add, remove, or clear", false).with_choices(modes),
             bool_param("apply_captured_at", "replace capture date/time", true),
             text_param("captured_at", "new capture date/time; omit to clear", false),
             bool_param("apply_location", "replace or clear shared location", true),
             number_param("latitude", "latitude from -90 to 90", false),
             number_param("longitude", "longitude from -180 to 180", false),
             text_param("place", "optional shared place label", false)},
            std::string(kActionType), encode_metadata_batch)
            .with_description("Atomically change chosen metadata: labels can be set, added, "
                              "removed, or cleared without replacing unrelated values"));
  }

  // Uses neither the summary nor the vision status: the operations offered are the same whether
  // the queue is idle, paused or has failures.
  Resource analysis_queue() {
    Resource r("photos.library-analysis", "photos.library-analysis", "Photo analysis");
    add_operation(r, "open", "Open photo analysis", ViewLibraryAnalysis{},
                  "Review local model availability, library coverage, progress, and failures");
    add_operation(r, "analyze-library", "Analyze unprocessed photographs", AnalyzeLibrary{},
                  "Use the verified local model on locally available photographs and share only "
                  "bounded searchable results");
    add_operation(r, "pause", "Pause photo analysis", PauseLibraryAnalysis{},
                  "Stop scheduling photographs after the current local item finishes");
    add_operation(r, "resume", "Resume photo analysis", ResumeLibraryAnalysis{},
                  "Continue the explicitly started queue on this device");
    add_operation(r, "retry-failures", "Retry failed photographs", RetryLibraryAnalysisFailures{},
                  "Retry only photographs listed in the bounded local failure report");
    return r;
  }

  Resource favorites() {
    Resource r("photos.favorites", "photos.favorites", "Favorites");
    // The number is the summary's total of favourites, not a count over the photographs listed
    // under the root, which may be far fewer.
    r.with_child(count_child(r.id(), photographs(library_.favorite_count)));
    add_operation(r, "open", "View favorites", ViewFavorites{},
                  "Show photographs marked as favorites in the shared library");
    return r;
  }

  Resource albums() {
    const size_t n = library_.albums.size();
    Resource r("photos.albums", "photos.albums", "Albums");
    // The size is taken before the cap applies, so 30 albums give the label "30 albums" above 24
    // album children. This label has a singular form, "1 album", and zero reads "0 albums".
    r.with_child(count_child(r.id(), n == 1 ? "1 album" : std::to_string(n) + " albums"));
    add_operation(r, "open", "View albums", ViewAlbums{},
                  "Browse and manage the shared library's durable albums");
    for (size_t i = 0; i < n && i < kMaxAlbumResources; ++i)
      r.with_child(album(library_.albums[i]));
    return r;
  }

  // The album's own id serves directly as the resource id, with no label_key step, because it is
  // already stable; renaming the album therefore does not move the resource.
  static Resource album(const Album& a) {
    Resource r(a.id, "photos.album", a.name);
    r.with_child(count_child(a.id, photographs(a.photo_ids.size())));
    add_operation(r, "open", "Open album", ViewAlbum{a.id},
                  "Show this album's photographs without changing membership");
    r.with_action(fixed_action("remove", "Remove", RemoveAlbum{a.id}).destructive());
    r.with_action(photos_action(
        "rename", "Rename album", "New album name", {text_param("name", "new album name", true)},
        [id = a.id](const ActionArgs& args) {
          return RenameAlbum{id, text_arg(args, "name")};
        },
        "Change this album's visible name while keeping its stable id"));
    r.with_action(photos_action(
        "set-membership", "Set album membership",
        "JSON array of photos.photo:\u2026 ids (an empty array clears the album)",
        {photo_ids_param("JSON array of stable photo ids; an empty array clears the album", true,
                         0)},
        [id = a.id](const ActionArgs& args) {
          // The list replaces the membership outright, so an empty array is a valid request that
          // empties the album; that is why the minimum is 0 while the parameter itself is
          // required.
          return SetAlbumMembership{id, ids_arg(args)};
        },
        "Replace this album's photograph membership atomically"));
    r.with_action(photos_action(
        "save", "Save album", "Name and complete membership",
        {text_param("name", "visible album name", true),
         photo_ids_param("JSON array of stable photo ids", true, 0)},
        [id = a.id](const ActionArgs& args) {
          return SaveAlbum{id, text_arg(args, "name"), ids_arg(args), false};
        },
        "Atomically rename this album and replace its membership"));
    return r;
  }

  // The section's count covers photographs with a usable location, while its children are clusters
  // of such photographs, so one cluster may stand for many of them.
  Resource places() {
    Resource r("photos.places", "photos.places", "Places");
    r.with_child(
        count_child(r.id(), std::to_string(library_.located_count) + " located photographs"));
    add_operation(r, "open", "View places", ViewPlaces{},
                  "Browse explicitly shared photo locations on an offline-first map; Photos never "
                  "uploads coordinates");
    size_t shown = 0;
    for (const auto& [key, place] : library_.places) {
      // The test compares before it increments, so exactly kMaxPlaceResources clusters pass: with
      // a cap of 24 the 25th round finds shown equal to 24 and stops. The other loops that count
      // with shown work the same way.
      if (shown++ == kMaxPlaceResources) break;
      // The resource id is derived from the cluster key through label_key, but the action below
      // carries the key itself, because the view has to find the cluster by it. The label is for
      // display and is not used for lookup.
      Resource cluster(label_key("photos.place:", key), "photos.place", place.label);
      cluster.with_child(count_child(cluster.id(), photographs(place.count)));
      add_operation(cluster, "open", "View place", ViewPlace{key},
                    "Show this offline-capable place cluster; no location is sent to a map "
                    "service");
      r.with_child(std::move(cluster));
    }
    return r;
  }

  Resource people() {
    Resource r("photos.people", "photos.people", "People");
    // The size of the label map gives the number of distinct people, not of photographs. The id
    // ends in "#approved-count", so this child is built by hand instead of through count_child.
    r.with_child(Resource("photos.people#approved-count", "photos.count",
                          std::to_string(library_.labels[1].size()) + " approved people"));
    add_operation(r, "open", "Open People", ViewPeople{},
                  "Review local suggestions and browse approved people");
    add_operation(r, "manage-recognition", "Manage local recognition model",
                  ManagePeopleRecognition{},
                  "Install or manage a signed local face-recognition model in Settings");
    add_operation(r, "enable-local-recognition", "Enable private People recognition",
                  EnablePeopleRecognition{},
                  "Allow signed local face recognition on this device; it does not scan or share "
                  "anything yet");
    add_operation(r, "scan-local-library", "Scan local library for faces", AnalyzePeopleLibrary{},
                  "Use the opt-in signed local face model on a bounded local batch; suggestions "
                  "remain private until approved");
    // Here the name is an argument, so a person who has no resource yet can be created. The
    // "set-membership" action on a person's resource sends the same operation with the name fixed.
    r.with_action(photos_action(
        "set-person-membership", "Create or set person membership",
        "An approved name and the complete JSON array of approved photos.photo:\u2026 ids",
        {text_param("name", "approved person label", true),
         photo_ids_param("JSON array of stable photo ids", true, 0)},
        [](const ActionArgs& args) {
          return SetPersonMembership{text_arg(args, "name"), ids_arg(args)};
        },
        "Create a shared person or replace one person's complete approved membership"));
    return r;
  }

  Resource timeline() {
    // The leading space belongs to the unit so that a number can be put straight in front of it,
    // as in "4 photographs".
    const std::string unit = " " + message("photos-photographs");
    Resource r("photos.timeline", "photos.timeline", message("photos-timeline"));
    // This is the total of all photographs, including those with no usable capture date, so the
    // period counts below may add up to less.
    r.with_child(count_child(r.id(), std::to_string(library_.photo_count) + unit));
    add_operation(r, "open", message("photos-open-timeline"), ViewTimeline{},
                  message("photos-timeline-description"));
    // Months and days share this loop. The month flag picks the anchor type and the message keys,
    // and it must agree with the map and id prefix passed in; a mismatch would yield ids of one
    // kind whose action opens the other.
    auto add_periods = [&](const auto& periods, size_t cap, std::string_view id_prefix,
                           std::string_view kind, bool month) {
      size_t shown = 0;
      for (const auto& [period, count] : periods) {
        if (shown++ == cap) break;
        Resource child(std::string(id_prefix) + period, std::string(kind), period);
        child.with_child(count_child(child.id(), std::to_string(count) + unit));
        TimelineAnchor anchor = month ? TimelineAnchor(Month{period}) : TimelineAnchor(Day{period});
        add_operation(child, "open",
                      message(month ? "photos-open-timeline-month" : "photos-open-timeline-day"),
                      ViewTimeline{anchor},
                      message(month ? "photos-timeline-month-description"
                                    : "photos-timeline-day-description"));
        r.with_child(std::move(child));
      }
    };
    // Months are added before days, so each group stays together among the children. The two caps
    // apply separately: at most 24 months and 48 days follow the count.
    add_periods(library_.months, kMaxMonthResources,
                "photos.timeline:month:", "photos.timeline.month", true);
    add_periods(library_.days, kMaxDayResources, "photos.timeline:day:", "photos.timeline.day",
                false);
    return r;
  }

  // The positions in library_.labels carry the meaning: 0 is folders, 1 people, 2 tags, 3 objects
  // and 4 pets. The People section also reads index 1, so a change in this order must be made
  // there too.
  void add_collections(Resource& root) {
    add_collection(
        root, library_.labels[0], "photos.folder", "Open folder",
        [](const std::string& l) { return ViewFolder{l}; },
        "Show photographs in this shared folder");
    add_collection(
        root, library_.labels[1], "photos.person", "View person",
        [](const std::string& l) { return ViewPerson{l}; },
        "Show photographs tagged with this person");
    add_collection(
        root, library_.labels[2], "photos.tag", "View tag",
        [](const std::string& l) { return ViewTag{l}; },
        "Show photographs carrying this shared tag");
    add_collection(
        root, library_.labels[3], "photos.object", "View object",
        [](const std::string& l) { return ViewObject{l}; },
        "Show photographs with this explicitly shared object label");
    add_collection(
        root, library_.labels[4], "photos.pet", "View pet",
        [](const std::string& l) { return ViewPet{l}; },
        "Show photographs with this explicitly shared pet label");
  }

  // A template because each caller passes a different lambda type that turns a label into its
  // view. The map is ordered by key, so a collection over the cap shows its first 24 labels in
  // byte order, not the most used ones.
  template <typename MakeView>
  void add_collection(Resource& root, const std::map<std::string, uint64_t>& counts,
                      const std::string& kind, std::string open_label, MakeView make_view,
                      std::string description) {
    size_t shown = 0;
    for (const auto& [label, count] : counts) {
      if (shown++ == kMaxCollectionResources) break;
      // The kind doubles as the id prefix, so the same label used as both a tag and a person gives
      // two different ids.
      Resource r(label_key(kind + ":", label), kind, label);
      r.with_child(count_child(r.id(), photographs(count)));
      add_operation(r, "open", open_label, make_view(label), description);
      // People are the one collection whose members can be edited from their resource; the others
      // get "open" alone.
      if (kind == "photos.person") add_person_actions(r, label);
      root.with_child(std::move(r));
    }
  }

  // The label is the person's identity in these operations, so each closure copies it. After a
  // rename, an action taken from an older tree still names the old label, and a fresh tree is
  // needed to address the new one.
  static void add_person_actions(Resource& r, const std::string& label) {
    r.with_action(photos_action(
        "set-membership", "Set person membership",
        "JSON array of approved photos.photo:\u2026 ids (an empty array removes the label)",
        {photo_ids_param("JSON array of stable photo ids; an empty array removes this person label",
                         true, 0)},
        [label](const ActionArgs& args) {
          return SetPersonMembership{label, ids_arg(args)};
        },
        "Replace this approved person's shared photograph membership atomically"));
    r.with_action(photos_action(
        "rename", "Rename or merge person",
        "New approved person label; an existing label merges shared memberships",
        {text_param("name", "new approved person label", true)},
        [label](const ActionArgs& args) {
          return RenamePerson{label, text_arg(args, "name")};
        },
        "Rename this approved person label, or merge it into an existing label"));
    r.with_action(
        fixed_action("remove-person", "Remove person label", RemovePerson{label})
            .destructive()
            .with_description("Remove this approved person label from every shared photograph"));
  }

  const LibrarySummary& library_;
  const LocalVisionStatus& vision_;
};

}  // namespace

bool claims_photos(const crdt::Document& doc) { return is_photos_document(doc); }

// The open image, when there is one, must come before the library, so the result holds one or two
// resources. The summary is a local that lives past build(), as LibraryTree's references require.
std::vector<Resource> photos_resources(const crdt::Document& doc, const LocalVisionStatus& vision) {
  std::vector<Resource> out;
  if (auto image = read_open_image(doc)) out.push_back(image_resource(*image, read_edits(doc)));
  LibrarySummary library = read_library_summary(doc, kMaxPhotoResources);
  out.push_back(LibraryTree(library, vision).build());
  return out;
}

// Takes a library already in memory and reaches the same builder through summarize_library. The
// two routes have to agree on counts, order and the photograph cap, which the tests check by
// comparing whole trees.
Resource library_resource(const PhotoLibrary& library, const LocalVisionStatus& vision) {
  LibrarySummary summary = summarize_library(library, kMaxPhotoResources);
  return LibraryTree(summary, vision).build();
}

std::vector<Resource> photos_resources(const crdt::Document& doc) {
  return photos_resources(doc, local_vision_status());
}

}  // namespace photos
