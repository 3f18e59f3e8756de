// Applying a PhotosAction to a photos document, and the decoder the registry maps
// "photos.action" to.
//
// Every action is checked in full before anything is written; a rejection is an
// ActionError carrying one of the fixed messages (below) and leaves the document
// unchanged. An accepted action stages its changes in the document's open
// transaction through the document layer (doc.h); the caller commits.
//
// Messages shared by several variants:
//   "photograph resource id is invalid or too long"
//   "that photograph is no longer in the library"
//   "a selected photograph is no longer in the library"
//   "that person is no longer in the shared library"
//   "that album is no longer in the library"   "that album already exists"
//   "album membership contains an unknown or duplicate photograph"
#pragma once

#include <memory>
#include <string_view>

#include "apps/photos/src/action.h"
#include "host/actions/registry.h"
#include "host/common/error.h"
#include "host/crdt/document.h"

namespace photos {

vorn::Status apply_photos_action(const PhotosAction& action, crdt::Document& doc);

// The open-image step: opens `image` in the editor (none closes it), resets the
// edits, and adds a library entry for an image the library lacks.
void open_image(crdt::Document& doc, const std::optional<OpenImage>& image);

// The appliable form the registry hands out: debug() renders the variant and its
// fields, apply() is apply_photos_action, needs_application() is false.
class PhotosAppliable : public vorn_actions::AppliableAction {
 public:
  explicit PhotosAppliable(PhotosAction action) : action_(std::move(action)) {}
  std::string debug() const override;
  vorn::Status apply(crdt::Document& doc) const override;
  const PhotosAction& action() const { return action_; }

 private:
  PhotosAction action_;
};

// Decodes a "photos.action" payload; one that does not parse gives an ActionError
// carrying the operation type and the reader's message.
vorn::Result<std::unique_ptr<vorn_actions::AppliableAction>> decode_photos_appliable(
    std::string_view payload);

// Adds "photos.action" -> decode_photos_appliable to the registry.
vorn::Status register_photos(vorn_actions::registry::ActionRegistry& registry);

}  // namespace photos
