/*
 * Converts photos records, actions and operations to JSON text and back. The templates hand the
 * work to `Codec`, which is driven by `detail::Schema`, and the macro list below instantiates them
 * for the supported types. Encoders pair the text with a type name, and decoders go through
 * `from_json_text`. Registers of the shared document take a separate path that tries shortcuts
 * first and answers failure with an empty optional instead of an error.
 */
#include "apps/photos/src/codec.h"

#include <type_traits>

#include "apps/photos/src/fields.h"
#include "host/actions/record_codec.h"

namespace photos {
namespace {

using vorn_actions::Json;
using Codec = vorn_actions::RecordCodec<detail::Schema>;

}  // namespace

template <typename T>
Json to_json(const T& value) {
  return Codec::to_json(value);
}

template <typename T>
std::string to_json_text(const T& value) {
  return Codec::to_text(value);
}

template <typename T>
vorn::Result<T> from_json_text(std::string_view text) {
  return Codec::parse<T>(text);
}

namespace {

// A JSON string without escapes, as the writer leaves most labels and ids.
std::optional<std::string> plain_string(std::string_view text) {
  // The size test comes first because a lone quote is both front and back, and `size() - 2` would
  // wrap around.
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
  std::string_view inner = text.substr(1, text.size() - 2);
  // Read as unsigned so that UTF-8 bytes from 0x80 up are not taken for negative values below
  // 0x20. An empty result means "not plain", not "invalid": the caller then tries the full parser.
  for (unsigned char c : inner) {
    if (c == '"' || c == '\\' || c < 0x20) return std::nullopt;
  }
  return std::string(inner);
}

}  // namespace

template <typename T>
std::optional<T> from_register_text(std::string_view text) {
  // Most registers hold a boolean, null or a plain string: read those directly.
  if constexpr (std::is_same_v<T, bool>) {
    if (text == "true") return true;
    if (text == "false") return false;
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    if (text == "null") return T{};
    if (auto plain = plain_string(text)) return T{std::move(*plain)};
  } else if constexpr (vorn_actions::fields::IsOptional<T>::value) {
    if (text == "null") return T{};
  }
  // No callback and no exceptions: a syntax error yields a discarded value, tested next. Text the
  // shortcuts passed over, such as a string with escapes or `true` with spaces around it, is
  // handled here.
  auto parsed = Codec::In::parse(text.begin(), text.end(), nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  T value{};
  if (!Codec::read(parsed, value).ok()) return std::nullopt;
  return value;
}

// The template bodies are not visible through the header, so a type used elsewhere needs a line in
// this list or the program fails to link. An optional is a type of its own and needs its own line.
#define PHOTOS_JSON_TYPE(T)                                     \
  template Json to_json<T>(const T&);                           \
  template std::string to_json_text<T>(const T&);               \
  template vorn::Result<T> from_json_text<T>(std::string_view); \
  template std::optional<T> from_register_text<T>(std::string_view);
PHOTOS_JSON_TYPE(OpenImage)
PHOTOS_JSON_TYPE(std::optional<OpenImage>)
PHOTOS_JSON_TYPE(LocationProvenance)
PHOTOS_JSON_TYPE(PhotoLocation)
PHOTOS_JSON_TYPE(std::optional<PhotoLocation>)
PHOTOS_JSON_TYPE(AnalysisProvenance)
PHOTOS_JSON_TYPE(ImageAnalysis)
PHOTOS_JSON_TYPE(std::optional<ImageAnalysis>)
PHOTOS_JSON_TYPE(OcrAnalysisComponent)
PHOTOS_JSON_TYPE(std::optional<OcrAnalysisComponent>)
PHOTOS_JSON_TYPE(VisionAnalysisComponent)
PHOTOS_JSON_TYPE(std::optional<VisionAnalysisComponent>)
PHOTOS_JSON_TYPE(LibraryPhoto)
PHOTOS_JSON_TYPE(Album)
PHOTOS_JSON_TYPE(PhotoLibrary)
PHOTOS_JSON_TYPE(MetadataIndexEntry)
PHOTOS_JSON_TYPE(Rect01)
PHOTOS_JSON_TYPE(Edits)
PHOTOS_JSON_TYPE(std::optional<Edits>)
PHOTOS_JSON_TYPE(std::optional<std::string>)
PHOTOS_JSON_TYPE(std::vector<std::string>)
PHOTOS_JSON_TYPE(bool)
PHOTOS_JSON_TYPE(uint8_t)
PHOTOS_JSON_TYPE(PhotosAction)
PHOTOS_JSON_TYPE(PhotosOperation)
#undef PHOTOS_JSON_TYPE

vorn_actions::EncodedAction encode_photos_action(const PhotosAction& action) {
  return {std::string(kActionType), to_json_text(action)};
}

vorn::Result<vorn_actions::EncodedAction> encode_photos_operation(
    const PhotosOperation& operation) {
  return vorn_actions::EncodedAction{std::string(kOperationType), to_json_text(operation)};
}

vorn::Result<PhotosAction> decode_photos_action(std::string_view payload) {
  return from_json_text<PhotosAction>(payload);
}

vorn::Result<PhotosOperation> decode_photos_operation(std::string_view payload) {
  return from_json_text<PhotosOperation>(payload);
}

std::string_view variant_name(const PhotosAction& action) { return Codec::tag_of(action); }

std::string_view variant_name(const PhotosOperation& operation) { return Codec::tag_of(operation); }

// With a content hash the path plays no part, so the same content at two paths gives one id.
// Without it the id follows the path, and changes once the same image gains a hash.
std::string photo_id_of(const OpenImage& image) {
  if (image.content) return std::string(kPhotoIdPrefix) + *image.content;
  return std::string(kPhotoIdPrefix) + "path:" + image.path;
}

// Sets just the id and the image, which must agree; the other fields keep their defaults.
LibraryPhoto photo_from_image(const OpenImage& image) {
  LibraryPhoto photo;
  photo.id = photo_id_of(image);
  photo.image = image;
  return photo;
}

}  // namespace photos
