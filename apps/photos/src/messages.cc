/*
 * Holds the application's texts as one block of "key = text" lines and answers lookups from a
 * localisation manager filled with that block. The first call of message() or messages() builds
 * the manager and loads the bundle; later calls reuse it, so no separate set-up call is needed.
 */
#include "apps/photos/src/messages.h"

namespace photos {

// Adjacent literals join into one string, so the line feed closing an entry is what separates it
// from the next; leave one out and two entries run together. The entry photos-crop-noop spans two
// literals and therefore has its line feed only after "nothing".
const std::string_view kMessageBundle =
    "photos-open = Open\n"
    "photos-library = Library\n"
    "photos-timeline = Timeline\n"
    "photos-open-timeline = Open timeline\n"
    "photos-open-timeline-month = Open month in timeline\n"
    "photos-open-timeline-day = Open day in timeline\n"
    "photos-timeline-description = Browse the shared library in chronological order.\n"
    "photos-timeline-month-description = Jump to this recorded capture month in the timeline.\n"
    "photos-timeline-day-description = Jump to this recorded capture day in the timeline.\n"
    "photos-photographs = photographs\n"
    "photos-library-empty-title = Your library is empty\n"
    "photos-library-empty-body = Import a photograph to start a shared library.\n"
    "photos-open-title = Open a photograph\n"
    "photos-filter-images = Images\n"
    "photos-rotate-left = Rotate left\n"
    "photos-rotate-right = Rotate right\n"
    "photos-crop = Crop to view\n"
    "photos-reset = Reset\n"
    "photos-copy = Copy\n"
    "photos-share = Share\n"
    "photos-save = Save\n"
    "photos-more = More\n"
    "photos-edited = edited\n"
    "photos-copied = Copied to the clipboard\n"
    "photos-copy-failed = Could not reach the clipboard\n"
    "photos-share-copied = Shareable photo reference copied to the clipboard\n"
    "photos-share-failed = No portable photograph reference is available\n"
    "photos-saved = Saved to\n"
    "photos-save-failed = Could not save\n"
    "photos-open-failed = That file is not an image this app can read\n"
    "photos-crop-noop = Zoom in first \u2014 cropping to the whole photograph would change "
    "nothing\n"
    "photos-empty-title = No photograph open\n"
    "photos-empty-body = Open an image to view and adjust it.\n"
    "photos-loading-title = Waiting for photograph\n"
    "photos-loading-body = The shared image is arriving.\n"
    "photos-error-title = Could not load photograph\n"
    "photos-error-body = Open another image to continue.\n"
    "photos-app = Photos\n"
    "photos-tools = Photo tools\n"
    "photos-image = Photograph\n"
    "photos-image-help = Scroll to zoom and drag to pan the photograph.\n"
    "photos-shared-details = Shared details\n"
    "photos-no-shared-context = No capture time or place has been shared\n"
    "photos-description = Description\n"
    "photos-captured = Captured\n"
    "photos-place = Place\n"
    "photos-people = People\n"
    "photos-tags = Tags\n"
    "photos-folder = Folder\n";

// The lambda fills a local manager that can still be changed, and its result becomes the const
// static. Callers get a reference to that one object, which lives until static destruction at
// exit, so they need not copy it.
const vorn_ui::i18n::I18nManager& messages() {
  static const vorn_ui::i18n::I18nManager manager = [] {
    auto made = vorn_ui::i18n::I18nManager::init();
    // The bundle is fixed text; should it ever be refused, lookups show the keys.
    (void)made.add_resource("en-US", kMessageBundle);
    // Returned by value to initialise the static, so no caller can see a manager whose bundle has
    // not been loaded yet.
    return made;
  }();
  return manager;
}

std::string message(std::string_view key) { return messages().lookup(key); }

}  // namespace photos
