// Files that vorn-room reads and writes: documents, markdown and the images a
// markdown file names.
#pragma once

#include <string>

#include "host/common/error.h"
#include "host/folio/codecs/markdown.h"

namespace vorn_room {

inline constexpr size_t kMaxDocumentBytes = 512u << 20;

// The whole file, refused when it is larger than `max_bytes`.
vorn::Result<std::string> read_file(const std::string& path, size_t max_bytes);
// Replaces the file atomically (a temporary beside it, then a rename).
vorn::Status write_file(const std::string& path, const std::string& content);
// Whether write_file could write `path` now (its folder is there and writable, and
// the path is no folder), so that a long session does not end with nowhere to write.
vorn::Status check_writable(const std::string& path);

// Resolves an image source to the bytes of a file in the markdown file's folder
// or below it; URLs, absolute paths and paths that leave the folder give nothing.
folio::codecs::markdown::ImageResolver images_beside(const std::string& markdown_path);

}  // namespace vorn_room
