#include "apps/photos/src/codec.h"

#include <array>
#include <cmath>
#include <limits>
#include <tuple>
#include <type_traits>

#include "apps/photos/src/fields.h"
#include "host/actions/strict_fields.h"
#include "host/common/strict_json.h"

namespace photos {
namespace {

using vorn_actions::Json;   // ordered, for writing
using In = nlohmann::json;  // for reading
using vorn::Error;
using vorn::Status;
using namespace detail;
using vorn_actions::strict::describe;
using vorn_actions::strict::expected_one_of;
using vorn_actions::strict::invalid_type;
using vorn_actions::strict::missing_field;
using vorn_actions::strict::read;
using vorn_actions::strict::single_member;
using vorn_actions::strict::unit_variant;
using vorn_actions::strict::unknown_variant;

// ---- writing

void write(Json& out, const std::string& v) { out = v; }
void write(Json& out, uint64_t v) { out = v; }
void write(Json& out, uint32_t v) { out = v; }
void write(Json& out, uint8_t v) { out = static_cast<uint64_t>(v); }
void write(Json& out, bool v) { out = v; }
void write(Json& out, double v) { out = std::isfinite(v) ? Json(v) : Json(nullptr); }

template <typename T>
void write(Json& out, const std::optional<T>& v);
template <typename T>
void write(Json& out, const std::vector<T>& v);
template <Record T>
void write(Json& out, const T& v);
template <typename... T>
void write(Json& out, const std::variant<T...>& v);

template <typename T>
void write(Json& out, const std::optional<T>& v) {
  out = nullptr;
  if (v) write(out, *v);
}

template <typename T>
void write(Json& out, const std::vector<T>& v) {
  out = Json::array();
  for (const auto& item : v) write(out.emplace_back(), item);
}

template <Record T>
void write(Json& out, const T& v) {
  out = Json::object();
  auto one = [&](const auto& f) {
    const auto& value = v.*(f.member);
    if constexpr (IsOptional<std::decay_t<decltype(value)>>::value) {
      if (f.omit_when_absent && !value) return;
    }
    write(out[std::string(f.name)], value);
  };
  std::apply([&](const auto&... f) { (one(f), ...); }, Fields<T>::get());
}

template <typename... T>
void write(Json& out, const std::variant<T...>& v) {
  std::visit(
      [&](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        if constexpr (Newtype<X>::value) {
          out = Json::object();
          write(out[std::string(Newtype<X>::name)], Newtype<X>::get(x));
        } else if constexpr (is_unit<X>()) {
          out = Fields<X>::name;
        } else {
          out = Json::object();
          write(out[std::string(Fields<X>::name)], x);
        }
      },
      v);
}

// ---- reading

template <typename T>
Status read(const In& in, std::optional<T>& v);
template <typename T>
Status read(const In& in, std::vector<T>& v);
template <Record T>
Status read(const In& in, T& v);
template <typename... T>
Status read(const In& in, std::variant<T...>& v);

template <typename T>
Status read(const In& in, std::optional<T>& v) {
  if (in.is_null()) {
    v.reset();
    return {};
  }
  T inner{};
  VORN_TRY(read(in, inner));
  v = std::move(inner);
  return {};
}

template <typename T>
Status read(const In& in, std::vector<T>& v) {
  if (!in.is_array()) return invalid_type(in, "a sequence");
  v.clear();
  v.reserve(in.size());
  for (const auto& item : in) VORN_TRY(read(item, v.emplace_back()));
  return {};
}

template <typename M>
Status read_field(const In& in, std::string_view name, M& member) {
  auto it = in.find(std::string(name));
  if (it == in.end()) {
    if constexpr (IsOptional<M>::value) {
      member.reset();
      return {};
    }
    return missing_field(name);
  }
  return read(*it, member);
}

template <Record T>
Status read(const In& in, T& v) {
  if (!in.is_object()) return invalid_type(in, "struct " + std::string(Fields<T>::name));
  Status status;
  std::apply(
      [&](const auto&... f) {
        ((status.ok() ? (status = read_field(in, f.name, v.*(f.member)), 0) : 0), ...);
      },
      Fields<T>::get());
  return status;
}

template <typename... T>
constexpr std::array<std::string_view, sizeof...(T)> variant_names(const std::variant<T...>*) {
  return {variant_tag<T>()...};
}

template <typename V, size_t I = 0>
Status read_tagged(std::string_view key, const In* body, V& v) {
  if constexpr (I == std::variant_size_v<V>) {
    return unknown_variant(key, variant_names(static_cast<V*>(nullptr)));
  } else {
    using X = std::variant_alternative_t<I, V>;
    if (key != variant_tag<X>()) return read_tagged<V, I + 1>(key, body, v);
    X x{};
    if constexpr (Newtype<X>::value) {
      if (!body) return unit_variant("newtype variant");
      VORN_TRY(read(*body, Newtype<X>::get(x)));
    } else if constexpr (is_unit<X>()) {
      // A bare string, or the tag with a null body.
      if (body && !body->is_null()) return invalid_type(*body, "unit variant");
    } else {
      if (!body) return unit_variant("struct variant");
      VORN_TRY(read(*body, x));
    }
    v = std::move(x);
    return {};
  }
}

template <typename... T>
Status read(const In& in, std::variant<T...>& v) {
  using V = std::variant<T...>;
  if (in.is_string()) return read_tagged(in.get_ref<const std::string&>(), nullptr, v);
  auto member = single_member(in, EnumName<V>::value);
  VORN_TRY(member);
  return read_tagged(member.value().key(), &member.value().value(), v);
}

std::string dump(const Json& json) {
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

template <typename T>
Json to_json(const T& value) {
  Json out;
  write(out, value);
  return out;
}

template <typename T>
std::string to_json_text(const T& value) {
  return dump(to_json(value));
}

template <typename T>
vorn::Result<T> from_json_text(std::string_view text) {
  auto parsed = vorn::parse_strict_json(text);
  VORN_TRY(parsed);
  T value{};
  VORN_TRY(read(parsed.value(), value));
  return value;
}

namespace {

// A JSON string without escapes, as the writer leaves most labels and ids.
std::optional<std::string> plain_string(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
  std::string_view inner = text.substr(1, text.size() - 2);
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
  } else if constexpr (IsOptional<T>::value) {
    if (text == "null") return T{};
  }
  In parsed = In::parse(text.begin(), text.end(), nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  T value{};
  if (!read(parsed, value).ok()) return std::nullopt;
  return value;
}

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

std::string_view variant_name(const PhotosAction& action) {
  return std::visit([](const auto& x) { return Fields<std::decay_t<decltype(x)>>::name; }, action);
}

std::string_view variant_name(const PhotosOperation& operation) {
  return std::visit([](const auto& x) { return Fields<std::decay_t<decltype(x)>>::name; },
                    operation);
}

std::string photo_id_of(const OpenImage& image) {
  if (image.content) return std::string(kPhotoIdPrefix) + *image.content;
  return std::string(kPhotoIdPrefix) + "path:" + image.path;
}

LibraryPhoto photo_from_image(const OpenImage& image) {
  LibraryPhoto photo;
  photo.id = photo_id_of(image);
  photo.image = image;
  return photo;
}

}  // namespace photos
