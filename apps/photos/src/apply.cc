/*
 * Turns a decoded photos action into writes on the shared document, or refuses it with a text
 * error. One Applier serves each action: it checks the payload and what the library holds, then
 * writes. It has two paths, chosen at construction. On a settled library in the current layout it
 * reads and writes just the records concerned; otherwise it edits a copy of the whole library and
 * stores the difference, which also migrates the document. PhotosAppliable and the registered
 * decoder connect this to the action registry.
 */
#include "apps/photos/src/apply.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "apps/photos/src/capture_time.h"
#include "apps/photos/src/check.h"
#include "apps/photos/src/codec.h"
#include "apps/photos/src/doc.h"
#include "host/actions/errors.h"

namespace photos {
namespace {

using vorn::Status;

constexpr std::string_view kInvalidPhotoId = "photograph resource id is invalid or too long";
constexpr std::string_view kPhotoGone = "that photograph is no longer in the library";
constexpr std::string_view kSelectedGone = "a selected photograph is no longer in the library";
constexpr std::string_view kPersonGone = "that person is no longer in the shared library";
constexpr std::string_view kAlbumGone = "that album is no longer in the library";
constexpr std::string_view kAlbumExists = "that album already exists";
constexpr std::string_view kBadMembership =
    "album membership contains an unknown or duplicate photograph";

// The error converts to Status, so a check refuses with a plain return. The message is copied, so
// the view need not outlive the call.
vorn::Error reject(std::string_view message) {
  return vorn_actions::ActionError::text(std::string(message));
}

// The pointer leads into the vector and is valid only until photographs are added or erased.
LibraryPhoto* find_photo(PhotoLibrary& library, std::string_view id) {
  for (auto& photo : library.photos) {
    if (photo.id == id) return &photo;
  }
  return nullptr;
}

Album* find_album(std::vector<Album>& albums, std::string_view id) {
  for (auto& album : albums) {
    if (album.id == id) return &album;
  }
  return nullptr;
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Removes every equal entry and does nothing when there is none. `item` must not view a string
// inside `list`, since std::remove moves the strings while it still compares with it.
void erase_value(std::vector<std::string>& list, std::string_view item) {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// Every id names a photograph of the library; optionally none repeats.
bool all_in_library(const PhotoLibrary& library, const std::vector<std::string>& ids, bool unique) {
  // The sets hold views, not copies; the strings belong to `library` and `ids`, which outlive
  // them.
  std::unordered_set<std::string_view> known, seen;
  for (const auto& photo : library.photos) known.insert(photo.id);
  for (const auto& id : ids) {
    // insert().second is false for an id seen before, so {a, a} fails with `unique` and passes
    // without it. An empty list passes.
    if (!known.count(id) || (unique && !seen.insert(id).second)) return false;
  }
  return true;
}

// Writes `next` over the library as `read` from the document.
void store_library(crdt::Document& doc, const PhotoLibrary& read, const PhotoLibrary& next) {
  // Counted before ensure_library, which may write by itself. An unchanged count means that `read`
  // still describes the document and can serve as the base of the diff.
  size_t before = doc.pending_ops();
  auto lib = ensure_library(doc);
  if (!lib) return;
  // Migrating or merging maps rewrote the document: diff against what it now holds.
  if (doc.pending_ops() != before) {
    write_library(doc, *lib, read_library(doc), next);
  } else {
    write_library(doc, *lib, read, next);
  }
}

// The library map an action may touch in part: a settled map without photographs
// of the earlier layout. There an action reads only the photographs and albums it
// names and writes only their differences; elsewhere it reads and writes the whole
// library, which also migrates the document.
std::optional<crdt::ObjId> partial_library(const crdt::Document& doc) {
  // Both an unsettled library and one with photographs of the earlier layout give nullopt, which
  // sends the caller to the whole-library path.
  auto lib = settled_library(doc);
  if (lib && holds_earlier_photos(doc, *lib)) return std::nullopt;
  return lib;
}

// Each photograph of `ids` once, in their order; none when one is missing.
std::optional<std::vector<LibraryPhoto>> read_photos(const crdt::Document& doc,
                                                     const crdt::ObjId& lib,
                                                     const std::vector<std::string>& ids) {
  std::vector<LibraryPhoto> out;
  std::unordered_set<std::string_view> seen;
  for (const auto& id : ids) {
    // A repeated id is read once, so the result can be shorter than `ids`: {a, b, a} gives a and
    // b.
    if (!seen.insert(id).second) continue;
    auto photo = read_photo(doc, lib, id);
    // One missing photograph voids the whole result. The edit helpers dereference it without a
    // test, so their callers must first establish that the library holds every id.
    if (!photo) return std::nullopt;
    out.push_back(std::move(*photo));
  }
  return out;
}

// The checks and effect of one variant. On a partial library (above) an action
// reads what it names; otherwise `library` is read once, on first use, so that
// checks that need no library run before it is read.
class Applier {
 public:
  // The path is chosen once and the cached library is not renewed after a write, so an Applier
  // serves one action on one document.
  explicit Applier(crdt::Document& doc) : doc_(doc), part_(partial_library(doc)) {}

  Status operator()(const SetEdits& a) {
    const Rect01& c = a.crop;
    // Tested apart from the ranges because every comparison with NaN is false: `c.x < 0` alone
    // would let a NaN through.
    bool finite =
        std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.w) && std::isfinite(c.h);
    if (!finite || c.x < 0 || c.y < 0 || !(c.w > 0) || !(c.h > 0) || c.x + c.w > 1 ||
        c.y + c.h > 1 || a.rotate_quarters >= 4) {
      return reject(
          "photo edits must name a non-empty crop inside the image and a quarter turn from 0 "
          "to 3");
    }
    write_edits(doc_, Edits{a.crop, a.rotate_quarters});
    return {};
  }

  Status operator()(const ImportPhoto& a) {
    const LibraryPhoto& p = a.photo;
    const OpenImage& image = p.image;
    // The id must be the one derived from the image, so one image cannot be filed under the id of
    // another. The pixel product is taken in 64 bits; in 32 bits 65536 x 65536 would wrap to 0 and
    // pass the limit.
    bool ok = p.id == photo_id_of(image) && valid_photo_id(p.id) && valid_album_name(image.name) &&
              valid_photo_id(image.path) && image.content && is_content_hash(*image.content) &&
              image.width > 0 && image.height > 0 &&
              uint64_t{image.width} * image.height <= kMaxImagePixels && valid_metadata(p) &&
              (!p.analysis || valid_analysis(*p.analysis)) &&
              (!p.location || valid_location(*p.location));
    if (!ok) return reject("photo metadata must be canonical, portable, and bounded");
    if (part_) {
      // An existing record wins: its labels, favorite flag and analysis stay, and its stored image
      // is opened in place of the one in the payload.
      auto existing = read_photo(doc_, *part_, p.id);
      if (!existing) add_photo(doc_, *part_, p);
      open_image(doc_, existing ? existing->image : p.image);
      return {};
    }
    PhotoLibrary next = library();
    if (!find_photo(next, p.id)) next.photos.push_back(p);
    store_library(doc_, library(), next);
    auto entry = find_photo(next, p.id);
    if (!entry) return reject("photo import did not produce a library entry");
    open_image(doc_, entry->image);
    return {};
  }

  Status operator()(const RefreshImportedMetadata& a) {
    std::optional<std::string> captured_at;
    if (a.captured_at) {
      captured_at = canonical_capture_time(*a.captured_at);
      if (!captured_at) return reject("reindexed capture time is not valid EXIF or ISO metadata");
    }
    // Folder, people and tags are passed empty so that only the capture time is judged. A location
    // must have EXIF as its source, since this action may speak only for the file's own metadata.
    if (!valid_photo_id(a.photo_id) || !valid_metadata({}, captured_at, {}, {}) ||
        (a.location && (!valid_location(*a.location) || a.location->provenance.source != "exif"))) {
      return reject("reindexed metadata must be valid local EXIF metadata");
    }
    return edit_photo(a.photo_id, [&](LibraryPhoto& photo) -> Status {
      if (!photo.captured_at) photo.captured_at = captured_at;
      // A location from any other source is kept. An EXIF one is replaced even by nothing, so
      // reindexing without a location removes what an earlier import had stored.
      if (!photo.location || photo.location->provenance.source == "exif") {
        photo.location = a.location;
      }
      return {};
    });
  }

  Status operator()(const SelectPhoto& a) {
    if (!valid_photo_id(a.photo_id)) return reject(kInvalidPhotoId);
    auto photo = this->photo(a.photo_id);
    if (!photo) return reject(kPhotoGone);
    // open_image also resets the edits, so selecting the photograph that is already open drops its
    // crop and rotation.
    open_image(doc_, photo->image);
    return {};
  }

  Status operator()(const RemovePhoto& a) {
    if (!valid_photo_id(a.photo_id)) return reject(kInvalidPhotoId);
    if (part_) {
      auto photo = read_photo(doc_, *part_, a.photo_id);
      if (!photo) return reject(kPhotoGone);
      remove_photo(doc_, *part_, *photo);
      (void)edit_albums([&](std::vector<Album>& albums) -> Status {
        for (auto& album : albums) erase_value(album.photo_ids, a.photo_id);
        return {};
      });
    } else {
      PhotoLibrary next = library();
      size_t before = next.photos.size();
      std::erase_if(next.photos, [&](const LibraryPhoto& p) { return p.id == a.photo_id; });
      // An unchanged size means that nothing matched. Returning here leaves the document
      // untouched, because so far only the copy has been edited.
      if (next.photos.size() == before) return reject(kPhotoGone);
      for (auto& album : next.albums) erase_value(album.photo_ids, a.photo_id);
      store_library(doc_, library(), next);
    }
    // The open image is stored apart from the library, so removing the record does not close it.
    // It carries no photograph id of its own here; the id is derived from the image for the
    // comparison.
    auto open = read_open_image(doc_);
    if (open && photo_id_of(*open) == a.photo_id) open_image(doc_, std::nullopt);
    return {};
  }

  Status operator()(const SetFavorite& a) {
    if (!valid_photo_id(a.photo_id)) return reject(kInvalidPhotoId);
    return edit_photo(a.photo_id, [&](LibraryPhoto& photo) -> Status {
      photo.favorite = a.favorite;
      return {};
    });
  }

  Status operator()(const SetFavorites& a) {
    if (!valid_id_batch(a.photo_ids)) {
      return reject("favorite batch must contain unique, valid photograph ids");
    }
    // Must come before edit_listed. On a partial library that helper dereferences the result of
    // read_photos, and on a whole one it would pass over a missing id in silence.
    if (!holds_all(a.photo_ids, false)) return reject(kSelectedGone);
    return edit_listed(a.photo_ids, [&](LibraryPhoto& photo) -> Status {
      photo.favorite = a.favorite;
      return {};
    });
  }

  Status operator()(const SetMetadata& a) {
    std::optional<std::string> captured_at;
    if (a.captured_at) {
      // The canonical form is what gets checked and stored, so the payload may use any spelling
      // that the conversion accepts.
      captured_at = canonical_capture_time(*a.captured_at);
      if (!captured_at) return reject("capture date/time must be a valid ISO 8601 value");
    }
    if (!valid_photo_id(a.photo_id) || !valid_metadata(a.folder, captured_at, a.people, a.tags)) {
      return reject("photo metadata must be short, non-empty labels without duplicates");
    }
    return edit_photo(a.photo_id, [&](LibraryPhoto& photo) -> Status {
      photo.folder = a.folder;
      photo.people = a.people;
      photo.tags = a.tags;
      photo.captured_at = captured_at;
      return {};
    });
  }

  Status operator()(const SetMetadataBatch& a) {
    if (!valid_id_batch(a.photo_ids)) {
      return reject("metadata batch must contain unique, valid photograph ids");
    }
    if (!holds_all(a.photo_ids, false)) return reject(kSelectedGone);
    // Only Set carries a time to check; Keep and Clear pass. This is done once here, before any
    // photograph is edited.
    if (auto* set = std::get_if<Set<std::string>>(&a.captured_at);
        set && !is_canonical_capture_time(set->value)) {
      return reject("capture date/time must be a valid canonical ISO 8601 value");
    }
    return edit_listed(a.photo_ids, [&](LibraryPhoto& photo) -> Status {
      change(photo.folder, a.folder);
      change(photo.people, a.people);
      change(photo.tags, a.tags);
      change(photo.captured_at, a.captured_at);
      change(photo.location, a.location);
      // Checked after the changes because the result depends on each photograph's own labels: the
      // same Add can fit one photograph and push another over a limit. A refusal for one leaves
      // them all unwritten.
      if (!valid_metadata(photo) || (photo.location && !valid_location(*photo.location))) {
        return reject("batch metadata must be short, valid, and free of duplicate labels");
      }
      return {};
    });
  }

  Status operator()(const SetPersonMembership& a) {
    bool ok = valid_person_label(a.person) && a.photo_ids.size() <= kMaxBatchIds;
    std::unordered_set<std::string_view> listed;
    // Once `ok` is false nothing more is inserted, so `listed` is complete only if the check
    // passes. An empty list passes and takes the person off all photographs.
    for (const auto& id : a.photo_ids) ok = ok && valid_photo_id(id) && listed.insert(id).second;
    if (!ok) {
      return reject("person membership must name a short label and unique valid photograph ids");
    }
    if (!holds_all(a.photo_ids, true)) {
      return reject("a person membership photograph is no longer in the library");
    }
    // Labels are matched in trimmed form, so " Ann " names the same person as "Ann".
    std::string person = trimmed(a.person);
    // Reads the photographs that may gain the label and those that may lose it. With Ann on p1 and
    // p2 and a list of p2 and p3, it yields p2, p3 and p1: p3 gains the label, p1 loses it and p2
    // stays. Listed ones are left out of the second loop, or p2 would be edited and written twice.
    auto candidates = [&](const crdt::ObjId& lib) {
      std::vector<LibraryPhoto> photos = *read_photos(doc_, lib, a.photo_ids);
      for (auto& photo : photos_with_person(doc_, lib, person)) {
        if (!listed.count(photo.id)) photos.push_back(std::move(photo));
      }
      return photos;
    };
    return edit_photos(candidates, [&](LibraryPhoto& photo) -> Status {
      bool has = contains(photo.people, person);
      bool wanted = listed.count(photo.id) > 0;
      // On the whole-library path every photograph comes through here, so those already in the
      // wanted state must leave unchanged and unchecked.
      if (has == wanted) return {};
      if (wanted) {
        photo.people.push_back(person);
      } else {
        erase_value(photo.people, person);
      }
      if (!valid_metadata(photo)) {
        return reject("person membership would exceed this photograph's metadata limit");
      }
      return {};
    });
  }

  Status operator()(const RenamePerson& a) {
    if (!valid_person_label(a.from) || !valid_person_label(a.to)) {
      return reject("person labels must be short, non-empty, and free of control characters");
    }
    std::string from = trimmed(a.from), to = trimmed(a.to);
    // Comes before the test for equal labels, so renaming an absent person to the same name is
    // refused, while for a present one it succeeds without a write.
    if (!carries_person(from)) return reject(kPersonGone);
    if (from == to) return {};
    return edit_carrying(from, [&](LibraryPhoto& photo) -> Status {
      // Needed on the whole-library path, where photographs without the person also arrive and
      // would otherwise be given the new label.
      if (!contains(photo.people, from)) return {};
      erase_value(photo.people, from);
      // The new label goes to the end unless it is already there: {Ann, Bo} becomes {Bo, Anna},
      // and {Ann, Anna, Bo} becomes {Anna, Bo}.
      if (!contains(photo.people, to)) photo.people.push_back(to);
      if (!valid_metadata(photo)) {
        return reject("renaming this person would exceed a photograph's metadata limit");
      }
      return {};
    });
  }

  Status operator()(const RemovePerson& a) {
    if (!valid_person_label(a.person)) {
      return reject("person label must be short, non-empty, and free of control characters");
    }
    std::string person = trimmed(a.person);
    if (!carries_person(person)) return reject(kPersonGone);
    return edit_carrying(person, [&](LibraryPhoto& photo) -> Status {
      erase_value(photo.people, person);
      return {};
    });
  }

  Status operator()(const SetImageAnalysis& a) {
    if (!valid_photo_id(a.photo_id) || (a.analysis && !valid_analysis(*a.analysis))) {
      return reject("image analysis must be compact, explicitly shared, and carry safe provenance");
    }
    return edit_photo(a.photo_id, [&](LibraryPhoto& photo) -> Status {
      // Needs the stored photograph, so it cannot join the payload checks above. An absent
      // analysis skips it and clears the stored one.
      if (a.analysis && !names_content(*a.analysis, photo.image.content)) {
        return reject("analysis provenance does not name this photograph's content");
      }
      photo.analysis = a.analysis;
      return {};
    });
  }

  Status operator()(const MergeImageAnalysis& a) {
    const std::string& source = a.analysis.provenance.source;
    // merge_analysis sorts by source into OCR and everything else, so any further source let in
    // here would be merged as vision.
    bool analyzer =
        source == "local-ocr" || source == "local-vision" || source == "local-description";
    if (!valid_photo_id(a.photo_id) || !valid_analysis(a.analysis) || !analyzer) {
      return reject(
          "image analysis must be compact, explicitly shared, and carry analyzer provenance");
    }
    return edit_photo(a.photo_id, [&](LibraryPhoto& photo) -> Status {
      // The test for content also covers the dereference in the merge call below.
      if (!photo.image.content || !names_content(a.analysis, photo.image.content)) {
        return reject("analysis components do not name this photograph's content");
      }
      if (!photo.analysis) {
        photo.analysis = a.analysis;
        return {};
      }
      merge_analysis(*photo.analysis, a.analysis, *photo.image.content);
      // Two analyses that are valid on their own can exceed a bound together, so the merged one is
      // checked again. It is still a copy, and a refusal discards it.
      if (!valid_analysis(*photo.analysis)) {
        return reject("merged image analysis is invalid or exceeds a shared-data bound");
      }
      return {};
    });
  }

  Status operator()(const SetPhotoLocation& a) {
    if (!valid_photo_id(a.photo_id) || !valid_location(a.location)) {
      return reject(
          "a shared location needs finite WGS-84 coordinates, an explicit shared scope, and safe "
          "provenance");
    }
    return edit_photo(a.photo_id, [&](LibraryPhoto& photo) -> Status {
      photo.location = a.location;
      return {};
    });
  }

  Status operator()(const ClearPhotoLocation& a) {
    if (!valid_photo_id(a.photo_id)) return reject(kInvalidPhotoId);
    return edit_photo(a.photo_id, [&](LibraryPhoto& photo) -> Status {
      if (!photo.location) return reject("that photograph does not have a shared location");
      photo.location.reset();
      return {};
    });
  }

  Status operator()(const CreateAlbum& a) {
    if (!valid_album_id(a.id) || !valid_album_name(a.name)) {
      return reject("an album needs an id and a name");
    }
    // The lambda works on a copy of the album list, so refusing a taken id writes nothing.
    return edit_albums([&](std::vector<Album>& albums) -> Status {
      if (find_album(albums, a.id)) return reject(kAlbumExists);
      albums.push_back(Album{a.id, trimmed(a.name), {}});
      return {};
    });
  }

  Status operator()(const RenameAlbum& a) {
    if (!valid_album_id(a.id) || !valid_album_name(a.name)) return reject("an album needs a name");
    return edit_albums([&](std::vector<Album>& albums) -> Status {
      Album* album = find_album(albums, a.id);
      if (!album) return reject(kAlbumGone);
      album->name = a.name;
      return {};
    });
  }

  Status operator()(const RemoveAlbum& a) {
    if (!valid_album_id(a.id)) return reject("that album id is invalid");
    return edit_albums([&](std::vector<Album>& albums) -> Status {
      size_t before = albums.size();
      std::erase_if(albums, [&](const Album& album) { return album.id == a.id; });
      if (albums.size() == before) return reject(kAlbumGone);
      return {};
    });
  }

  Status operator()(const SetAlbumMembership& a) {
    if (!valid_album_id(a.album_id) || a.photo_ids.size() > kMaxAlbumPhotos) {
      return reject("album membership or stable id is invalid");
    }
    // Passing true makes a repeated id a refusal, so an album never receives the same photograph
    // twice from here.
    if (!holds_all(a.photo_ids, true)) return reject(kBadMembership);
    return edit_albums([&](std::vector<Album>& albums) -> Status {
      Album* album = find_album(albums, a.album_id);
      if (!album) return reject(kAlbumGone);
      album->photo_ids = a.photo_ids;
      return {};
    });
  }

  Status operator()(const SaveAlbum& a) {
    if (!valid_album_id(a.id) || !valid_album_name(a.name) ||
        a.photo_ids.size() > kMaxAlbumPhotos) {
      return reject("an album needs an id and a name");
    }
    if (!holds_all(a.photo_ids, true)) return reject(kBadMembership);
    return edit_albums([&](std::vector<Album>& albums) -> Status {
      Album* album = find_album(albums, a.id);
      // With `create` the id must be free, without it the album must exist. After these two tests
      // a null `album` can only mean a permitted creation.
      if (album && a.create) return reject(kAlbumExists);
      if (!album && !a.create) return reject(kAlbumGone);
      // Points at the new last element. The pointer stays good because the list does not grow
      // again before the fields are filled in.
      if (!album) album = &albums.emplace_back(Album{a.id, "", {}});
      album->name = trimmed(a.name);
      album->photo_ids = a.photo_ids;
      return {};
    });
  }

 private:
  // Returns the same value throughout the action. Callers edit a copy and pass this one to
  // store_library as the state that was read, so it must not be changed in place.
  const PhotoLibrary& library() {
    if (!library_) library_ = read_library(doc_);
    return *library_;
  }

  std::optional<LibraryPhoto> photo(const std::string& id) {
    if (part_) return read_photo(doc_, *part_, id);
    for (const auto& photo : library().photos) {
      if (photo.id == id) return photo;
    }
    return std::nullopt;
  }

  // Every id names a photograph of the library; with `unique`, none repeats.
  bool holds_all(const std::vector<std::string>& ids, bool unique) {
    if (!part_) return all_in_library(library(), ids, unique);
    std::unordered_set<std::string_view> seen;
    for (const auto& id : ids) {
      // A repeat either refuses at once or is skipped, which saves a second read of the same
      // photograph.
      if (!seen.insert(id).second) {
        if (unique) return false;
        continue;
      }
      if (!read_photo(doc_, *part_, id)) return false;
    }
    return true;
  }

  bool carries_person(const std::string& person) {
    if (part_) return !photos_with_person(doc_, *part_, person).empty();
    for (const auto& photo : library().photos) {
      if (contains(photo.people, person)) return true;
    }
    return false;
  }

  // Applies `edit` to the photographs that `candidates` reads from a partial
  // library, or to every photograph of the whole library; the first refusal
  // refuses the action before anything is written.
  template <typename Candidates, typename Edit>
  Status edit_photos(Candidates candidates, Edit edit) {
    if (part_) {
      // `old` is kept as the base of each diff. All edits run on `next` before the first write, so
      // a late refusal leaves the earlier photographs unwritten too.
      std::vector<LibraryPhoto> old = candidates(*part_), next = old;
      for (auto& photo : next) VORN_TRY(edit(photo));
      // Old and new are paired by position, so the candidates must not contain the same photograph
      // twice and an edit must not change its id.
      for (size_t i = 0; i < old.size(); ++i) write_photo_change(doc_, *part_, old[i], next[i]);
      return {};
    }
    // Here `edit` sees every photograph, not just the candidates, so it must itself leave alone
    // those that the action does not concern.
    PhotoLibrary next = library();
    for (auto& photo : next.photos) VORN_TRY(edit(photo));
    store_library(doc_, library(), next);
    return {};
  }

  template <typename Edit>
  Status edit_photo(const std::string& id, Edit edit) {
    // Gives the usual refusal for a missing photograph and secures what edit_listed requires.
    if (!photo(id)) return reject(kPhotoGone);
    // The braces build a temporary vector that lives until the call returns, long enough for the
    // views and references that edit_listed takes from it.
    return edit_listed({id}, edit);
  }

  // `edit` on the listed photographs, each of which the library holds.
  template <typename Edit>
  Status edit_listed(const std::vector<std::string>& ids, Edit edit) {
    std::unordered_set<std::string_view> listed(ids.begin(), ids.end());
    return edit_photos([&](const crdt::ObjId& lib) { return *read_photos(doc_, lib, ids); },
                       [&](LibraryPhoto& photo) -> Status {
                         // Filters on the whole-library path; on a partial library all the
                         // candidates are listed anyway.
                         return listed.count(photo.id) ? edit(photo) : Status{};
                       });
  }

  // `edit` on the photographs whose people include `person`.
  template <typename Edit>
  Status edit_carrying(const std::string& person, Edit edit) {
    return edit_photos(
        [&](const crdt::ObjId& lib) { return photos_with_person(doc_, lib, person); }, edit);
  }

  template <typename Edit>
  Status edit_albums(Edit edit) {
    if (part_) {
      std::vector<Album> old = read_albums(doc_, *part_), next = old;
      // Returns the refusal before the write below, so the stored albums change only when the edit
      // succeeds as a whole.
      VORN_TRY(edit(next));
      write_albums(doc_, *part_, old, next);
      return {};
    }
    PhotoLibrary next = library();
    VORN_TRY(edit(next.albums));
    store_library(doc_, library(), next);
    return {};
  }

  // Every provenance the analysis carries names `content`.
  static bool names_content(const ImageAnalysis& a, const std::optional<std::string>& content) {
    // A photograph without a content hash matches no analysis, not even one whose provenance is
    // empty.
    if (!content) return false;
    // Pointers avoid copying the two optionals. A part without its own provenance is skipped, as
    // the general one, tested last, covers it.
    for (const auto* p : {&a.ocr_provenance, &a.vision_provenance}) {
      if (*p && (*p)->content != *content) return false;
    }
    return a.provenance.content == *content;
  }
  // Replaces the stored OCR or vision part with the new analysis's, after dropping
  // stored parts that name another content.
  static void merge_analysis(ImageAnalysis& stored, const ImageAnalysis& given,
                             const std::string& content) {
    // The general provenance stands in for a part that has none. value_or returns a copy whose
    // life the const reference extends, so resetting the optional below does not disturb it.
    const AnalysisProvenance& ocr = stored.ocr_provenance.value_or(stored.provenance);
    if (ocr.content != content) {
      stored.ocr_text.clear();
      stored.ocr_provenance.reset();
    }
    const AnalysisProvenance& vision = stored.vision_provenance.value_or(stored.provenance);
    if (vision.content != content) {
      stored.description.clear();
      stored.objects.clear();
      stored.pets.clear();
      stored.vision_provenance.reset();
    }
    // The caller has limited the source to three values, so the else branch means vision or
    // description. If the stored OCR names content A while the photograph now has B, a vision
    // result for B drops the OCR text above and fills only the vision fields here.
    if (given.provenance.source == "local-ocr") {
      stored.ocr_text = given.ocr_text;
      stored.ocr_provenance = given.ocr_provenance.value_or(given.provenance);
    } else {
      // The three fields are replaced together, so an empty list in the new result removes the
      // stored objects or pets.
      stored.description = given.description;
      stored.objects = given.objects;
      stored.pets = given.pets;
      stored.vision_provenance = given.vision_provenance.value_or(given.provenance);
    }
  }

  template <typename T>
  static void change(std::optional<T>& value, const MetadataChange<T>& how) {
    // Keep matches neither test and leaves the value as it is.
    if (std::holds_alternative<Clear>(how)) value.reset();
    if (auto* set = std::get_if<Set<T>>(&how)) value = set->value;
  }

  static void change(std::vector<std::string>& labels, const LabelListChange& how) {
    if (std::holds_alternative<Clear>(how)) labels.clear();
    if (auto* set = std::get_if<Set<std::vector<std::string>>>(&how)) labels = set->value;
    if (auto* add = std::get_if<Add>(&how)) {
      for (const auto& label : add->labels) {
        // Looks at the growing list, so repeats within the added labels are caught too: {a} with
        // Add {c, c} becomes {a, c}.
        if (!contains(labels, label)) labels.push_back(label);
      }
    }
    if (auto* remove = std::get_if<Remove>(&how)) {
      for (const auto& label : remove->labels) erase_value(labels, label);
    }
  }

  crdt::Document& doc_;
  // Empty selects the whole-library path. Being const, it cannot switch path in the middle of an
  // action.
  const std::optional<crdt::ObjId> part_;
  std::optional<PhotoLibrary> library_;
};

}  // namespace

// Makes `image` the open one, or closes it when absent, and adds it to the library if its id is
// not there yet. An existing record is left as it is.
void open_image(crdt::Document& doc, const std::optional<OpenImage>& image) {
  write_open_image(doc, image);
  // The edits belong to whichever image is open, so they go back to the default whenever that
  // image is set or closed; otherwise the next one would inherit the crop.
  write_edits(doc, Edits{});
  if (!image) return;
  std::string id = photo_id_of(*image);
  // Determined afresh, not taken from an Applier: an import may have stored and migrated the
  // library just before this call.
  if (auto lib = partial_library(doc)) {
    if (!read_photo(doc, *lib, id)) add_photo(doc, *lib, photo_from_image(*image));
    return;
  }
  PhotoLibrary library = read_library(doc);
  for (const auto& photo : library.photos) {
    if (photo.id == id) return;
  }
  PhotoLibrary next = library;
  next.photos.push_back(photo_from_image(*image));
  store_library(doc, library, next);
}

// std::visit picks the overload for the variant held. A variant added to PhotosAction without an
// overload in Applier fails to compile.
vorn::Status apply_photos_action(const PhotosAction& action, crdt::Document& doc) {
  Applier applier(doc);
  return std::visit(applier, action);
}

std::string PhotosAppliable::debug() const {
  // An object form is keyed by the variant name, so the output reads like `SetFavorite {...}`; any
  // other form prints the name alone. The replace handler substitutes invalid UTF-8, where the
  // default one would throw from a debug call.
  auto json = to_json(action_);
  std::string name(variant_name(action_));
  return json.is_object()
             ? name + " " +
                   json[name].dump(-1, ' ', false, vorn_actions::Json::error_handler_t::replace)
             : name;
}

// Builds a new Applier on each call, so one decoded action can be applied to several documents
// without carrying over a cached library.
vorn::Status PhotosAppliable::apply(crdt::Document& doc) const {
  return apply_photos_action(action_, doc);
}

// Malformed payloads fail here, before a document is involved, with an error that names the action
// type. On success the action is moved into the appliable, which owns it from then on.
vorn::Result<std::unique_ptr<vorn_actions::AppliableAction>> decode_photos_appliable(
    std::string_view payload) {
  auto action = decode_photos_action(payload);
  if (!action) return vorn_actions::ActionError::decode(kActionType, action.error().message());
  return std::unique_ptr<vorn_actions::AppliableAction>(
      std::make_unique<PhotosAppliable>(std::move(action).value()));
}

// Passes on the registry's status, so the caller learns whether the entry was accepted.
vorn::Status register_photos(vorn_actions::registry::ActionRegistry& registry) {
  return registry.add(std::string(kActionType), decode_photos_appliable);
}

}  // namespace photos
