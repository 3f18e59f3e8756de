#include "apps/chat/src/codec.h"

#include <array>
#include <limits>
#include <tuple>
#include <type_traits>

#include "apps/chat/src/fields.h"
#include "host/actions/strict_fields.h"
#include "host/common/strict_json.h"

namespace chat {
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

constexpr std::array<std::string_view, 2> kChannelKindNames = {"Text", "Voice"};
constexpr std::array<std::string_view, 2> kSpanUnitNames = {"Chars", "Bytes"};
constexpr std::array<std::string_view, 2> kRouteNames = {"model", "floor"};

template <typename E>
constexpr const auto& names_of() {
  if constexpr (std::is_same_v<E, ChannelKind>) {
    return kChannelKindNames;
  } else if constexpr (std::is_same_v<E, SpanUnit>) {
    return kSpanUnitNames;
  } else {
    return kRouteNames;
  }
}
template <typename E>
constexpr std::string_view enum_type_name() {
  if constexpr (std::is_same_v<E, ChannelKind>) {
    return "ChannelKind";
  } else if constexpr (std::is_same_v<E, SpanUnit>) {
    return "SpanUnit";
  } else {
    return "ReasoningRoute";
  }
}
template <typename T>
concept StringEnum = std::is_same_v<T, ChannelKind> || std::is_same_v<T, SpanUnit> ||
    std::is_same_v<T, ReasoningRoute>;

// ---- writing

void write(Json& out, const std::string& v) { out = v; }
void write(Json& out, int64_t v) { out = v; }
void write(Json& out, uint32_t v) { out = v; }
void write(Json& out, bool v) { out = v; }
template <StringEnum E>
void write(Json& out, E v) {
  out = names_of<E>()[static_cast<size_t>(v)];
}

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
void write_fields(Json& out, const T& v) {
  std::apply([&](const auto&... f) { (write(out[std::string(f.name)], v.*(f.member)), ...); },
             Fields<T>::get());
}

template <Record T>
void write(Json& out, const T& v) {
  out = Json::object();
  write_fields(out, v);
}

template <typename... T>
void write(Json& out, const std::variant<T...>& v) {
  using V = std::variant<T...>;
  std::visit(
      [&](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        out = Json::object();
        if constexpr (Tagging<V>::internal) {
          out[std::string(Tagging<V>::key)] = Fields<X>::name;
          write_fields(out, x);
        } else {
          write(out[std::string(Fields<X>::name)], x);
        }
      },
      v);
}

// ---- reading

template <StringEnum E>
Status read(const In& in, E& v) {
  const auto& names = names_of<E>();
  if (!in.is_string()) return invalid_type(in, "enum " + std::string(enum_type_name<E>()));
  const auto& s = in.get_ref<const std::string&>();
  for (size_t i = 0; i < names.size(); ++i) {
    if (s == names[i]) {
      v = static_cast<E>(i);
      return {};
    }
  }
  return unknown_variant(s, names);
}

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
Status read_fields(const In& in, T& v) {
  Status status;
  std::apply(
      [&](const auto&... f) {
        ((status.ok() ? (status = read_field(in, f.name, v.*(f.member)), 0) : 0), ...);
      },
      Fields<T>::get());
  return status;
}

template <Record T>
Status read(const In& in, T& v) {
  if (!in.is_object()) return invalid_type(in, "struct " + std::string(Fields<T>::name));
  return read_fields(in, v);
}

template <typename... T>
constexpr std::array<std::string_view, sizeof...(T)> variant_names(const std::variant<T...>*) {
  return {Fields<T>::name...};
}

// Reads the alternative named `key` from `body` (the tag's own object for internal
// tagging, the member's value for external tagging).
template <typename V, size_t I = 0>
Status read_tagged(std::string_view key, const In& body, V& v) {
  if constexpr (I == std::variant_size_v<V>) {
    return unknown_variant(key, variant_names(static_cast<V*>(nullptr)));
  } else {
    using X = std::variant_alternative_t<I, V>;
    if (key != Fields<X>::name) return read_tagged<V, I + 1>(key, body, v);
    X x{};
    if constexpr (Tagging<V>::internal) {
      VORN_TRY(read_fields(body, x));
    } else {
      VORN_TRY(read(body, x));
    }
    v = std::move(x);
    return {};
  }
}

template <typename... T>
Status read(const In& in, std::variant<T...>& v) {
  using V = std::variant<T...>;
  if constexpr (Tagging<V>::internal) {
    if (!in.is_object())
      return invalid_type(in, "internally tagged enum " + std::string(EnumName<V>::value));
    auto tag = in.find(std::string(Tagging<V>::key));
    if (tag == in.end()) return missing_field(Tagging<V>::key);
    if (!tag->is_string()) return invalid_type(*tag, "variant identifier");
    return read_tagged(tag->get_ref<const std::string&>(), in, v);
  } else {
    if (in.is_string()) {
      return unit_variant("struct variant");
    }
    auto member = single_member(in, EnumName<V>::value);
    VORN_TRY(member);
    return read_tagged(member.value().key(), member.value().value(), v);
  }
}

template <typename V>
vorn::Result<V> parse_as(std::string_view text) {
  auto parsed = vorn::parse_strict_json(text);
  VORN_TRY(parsed);
  V value{};
  VORN_TRY(read(parsed.value(), value));
  return value;
}

template <typename V>
Json json_of(const V& value) {
  Json out;
  write(out, value);
  return out;
}

template <typename V>
std::string text_of(const V& value) {
  return json_of(value).dump(-1, ' ', false, Json::error_handler_t::replace);
}

template <typename V>
vorn_actions::EncodedAction encode(std::string_view type, const V& value, std::string_view fault) {
  try {
    return {std::string(type), json_of(value).dump()};
  } catch (const Json::exception&) {
    return vorn_actions::EncodedAction::invalid_arguments(std::string(fault));
  }
}

}  // namespace

Json to_json(const ChatAction& action) { return json_of(action); }
Json to_json(const ChatOperation& operation) { return json_of(operation); }
Json to_json(const Mention& mention) { return json_of(mention); }
Json to_json(const Attachment& attachment) { return json_of(attachment); }
Json to_json(const ResourceRef& reference) { return json_of(reference); }
Json to_json(const AgentWork& work) { return json_of(work); }

vorn_actions::EncodedAction encode_chat_action(const ChatAction& action) {
  return encode(kActionType, action, "ChatAction is always serializable");
}

vorn_actions::EncodedAction encode_chat_operation(const ChatOperation& operation) {
  return encode(kOperationType, operation, "ChatOperation is always serializable");
}

vorn::Result<ChatAction> decode_chat_action(std::string_view payload) {
  return parse_as<ChatAction>(payload);
}
vorn::Result<ChatOperation> decode_chat_operation(std::string_view payload) {
  return parse_as<ChatOperation>(payload);
}

std::string to_json_text(const StoredAgentTransition& transition) { return text_of(transition); }
std::string to_json_text(const std::optional<AgentReasoning>& reasoning) {
  return text_of(reasoning);
}
std::string to_json_text(const AgentStepOutcome& outcome) { return text_of(outcome); }
std::string to_json_text(const AgentWork& work) { return text_of(work); }
std::string to_json_text(const ResourceRef& reference) { return text_of(reference); }

vorn::Result<StoredAgentTransition> parse_transition(std::string_view text) {
  return parse_as<StoredAgentTransition>(text);
}
vorn::Result<std::optional<AgentReasoning>> parse_reasoning(std::string_view text) {
  return parse_as<std::optional<AgentReasoning>>(text);
}
vorn::Result<AgentStepOutcome> parse_step_outcome(std::string_view text) {
  return parse_as<AgentStepOutcome>(text);
}
vorn::Result<AgentWork> parse_agent_work(std::string_view text) {
  return parse_as<AgentWork>(text);
}
vorn::Result<ResourceRef> parse_resource_ref(std::string_view text) {
  return parse_as<ResourceRef>(text);
}

std::string_view variant_name(const ChatAction& action) {
  return std::visit([](const auto& x) { return Fields<std::decay_t<decltype(x)>>::name; }, action);
}
std::string_view variant_name(const ChatOperation& operation) {
  return std::visit([](const auto& x) { return Fields<std::decay_t<decltype(x)>>::name; },
                    operation);
}
std::string_view state_word(const AgentWorkState& state) {
  return std::visit([](const auto& x) { return Fields<std::decay_t<decltype(x)>>::name; }, state);
}

}  // namespace chat
