/*
 * Reads and writes the files a session works on, and reports trouble as errors that name the
 * operation and the path. Reads are bounded by the caller's limit, and the same bounded read
 * serves the images a markdown file names, where a failure means no image instead of an error.
 */
#include "tools/room/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/common/fd.h"
#include "host/folio/blobstore.h"

namespace vorn_room {

namespace fs = std::filesystem;

vorn::Result<std::string> read_file(const std::string& path, size_t max_bytes) {
  auto failed = [&](int err) { return vorn::Error("read " + path + ": " + std::strerror(err)); };
  vorn::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return failed(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return failed(errno);
  // open with O_RDONLY succeeds on a directory, so it is refused here, before its size is used.
  if (S_ISDIR(st.st_mode)) return failed(EISDIR);
  const auto size = static_cast<size_t>(st.st_size);
  if (size > max_bytes) {
    return vorn::Error("read " + path + ": the file is larger than " + std::to_string(max_bytes) +
                       " bytes");
  }
  std::string data(size, '\0');
  size_t done = 0;
  // read may return less than asked. A file that shrank since fstat ends the loop early, and the
  // resize below cuts the buffer to what arrived.
  while (done < size) {
    ssize_t n = ::read(fd.get(), data.data() + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(errno);
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  data.resize(done);
  return data;
}

vorn::Status write_file(const std::string& path, const std::string& content) {
  std::string tmp = path + ".tmp";
  {
    // Streams need not set errno, so it is cleared first; 0 afterwards means no cause is known.
    errno = 0;
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out.write(content.data(), static_cast<std::streamsize>(content.size())) || !out.flush()) {
      return vorn::Error("write " + path + " (through " + tmp + "): " +
                         (errno != 0 ? std::strerror(errno) : "the file could not be written"));
    }
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) return vorn::Error("write " + path + ": " + ec.message());
  return {};
}

vorn::Status check_writable(const std::string& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec))
    return vorn::Error("write " + path + ": " + std::strerror(EISDIR));
  // A bare name such as out.md has an empty parent and means the current folder.
  fs::path dir = fs::path(path).parent_path();
  if (dir.empty()) dir = ".";
  if (::access(dir.c_str(), W_OK) != 0) {
    return vorn::Error("write " + path + ": " + std::strerror(errno));
  }
  if (!fs::is_directory(dir, ec))
    return vorn::Error("write " + path + ": " + std::strerror(ENOTDIR));
  return {};
}

folio::codecs::markdown::ImageResolver images_beside(const std::string& markdown_path) {
  std::error_code ec;
  fs::path base = fs::weakly_canonical(fs::absolute(markdown_path, ec).parent_path(), ec);
  return [base](std::string_view src) -> std::optional<std::vector<uint8_t>> {
    fs::path rel(src);
    if (src.empty() || src.find(':') != std::string_view::npos || rel.is_absolute()) {
      return std::nullopt;
    }
    std::error_code ec;
    fs::path full = fs::weakly_canonical(base / rel, ec);
    if (ec) return std::nullopt;
    // Compares whole path components after symlinks and ".." are resolved: with base /a/doc,
    // /a/doc2/x.png differs at doc2 and is refused, though its text begins with the base.
    auto [b, f] = std::mismatch(base.begin(), base.end(), full.begin(), full.end());
    if (b != base.end() || !fs::is_regular_file(full, ec)) return std::nullopt;
    auto data = read_file(full.string(), folio::blobstore::kMaxBlobBytes);
    if (!data.ok()) return std::nullopt;
    return std::vector<uint8_t>(data->begin(), data->end());
  };
}

}  // namespace vorn_room
