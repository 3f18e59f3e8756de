/*
 * Carries out chat actions as edits of a shared CRDT document. A payload registered under the chat
 * action type is decoded into a ChatAppliable, whose apply hands the action to an Applier, and
 * std::visit picks the overload for that action's type. The overloads look at the document first
 * and then write through the small helpers above the class, so the document is the only state that
 * passes from one action to the next. An action that finds its message, category or channel gone
 * usually succeeds without writing. The first store call that fails ends the action with an error
 * naming the step.
 */
#include "apps/chat/src/apply.h"

#include <algorithm>

#include "apps/chat/src/check.h"
#include "apps/chat/src/codec.h"
#include "apps/chat/src/doc.h"
#include "host/actions/errors.h"
#include "host/ui/doc.h"

namespace chat {
namespace {

using crdt::ObjId;
using crdt::ObjType;
using crdt::ScalarValue;
using vorn::Result;
using vorn::Status;

// The step goes in front of the store's own message, as in "delete msg: ...", so that the error
// tells which write failed.
vorn::Error store_fault(std::string_view step, const crdt::Error& e) {
  return vorn::Error(std::string(step) + ": " + e.message());
}

// Turns the store's status type into the one VORN_TRY passes on here.
Status check_store(const crdt::Status& s, std::string_view step) {
  return s.ok() ? Status() : Status(store_fault(step, s.error()));
}

// Looks the map up without creating it, so actions that may turn out to have nothing to do can
// check first and leave no empty map behind.
std::optional<ObjId> root_map(const crdt::Document& doc, std::string_view key) {
  return child(doc, ObjId::root(), key, ObjType::kMap);
}

// Reaches two levels down from the root, making what is missing on the way: "messages" with
// channel "c1" and kList gives the list at messages/c1.
Result<ObjId> ensure_path(crdt::Document& doc, std::string_view root_key, std::string_view key,
                          ObjType type) {
  VORN_ASSIGN_OR_RETURN(auto parent, ensure_child(doc, ObjId::root(), root_key, ObjType::kMap));
  return ensure_child(doc, parent, key, type);
}

// Writes without comparing, which suits freshly made maps. Where the key may already hold the
// value, the actions call put_if_changed instead.
Status put(crdt::Document& doc, const ObjId& obj, std::string_view key, ScalarValue value) {
  return check_store(doc.put(obj, key, std::move(value)), "put");
}

// A new map appended to a list.
Result<ObjId> append_map(crdt::Document& doc, const ObjId& list, std::string_view step) {
  // Inserting at the index equal to the length puts the map after the last entry.
  auto made = doc.insert_object(list, doc.length(list), ObjType::kMap);
  if (!made.ok()) return store_fault(step, made.error());
  return *made;
}

// Puts a new object under the key each time, so it is used only on maps that were just appended.
// Objects that may already exist are reached with ensure_child, which the editing actions use to
// keep their contents.
Result<ObjId> put_child(crdt::Document& doc, const ObjId& obj, std::string_view key, ObjType type) {
  auto made = doc.put_object(obj, key, type);
  if (!made.ok()) {
    return store_fault(type == ObjType::kList   ? "put list"
                       : type == ObjType::kText ? "put text"
                                                : "put map",
                       made.error());
  }
  return *made;
}

// Width and height are written for images and videos, size for videos and files; a video therefore
// has all three.
Status write_attachment(crdt::Document& doc, const ObjId& message, const Attachment& a) {
  VORN_ASSIGN_OR_RETURN(auto map, put_child(doc, message, "attachment", ObjType::kMap));
  return std::visit(
      [&](const auto& x) -> Status {
        using X = std::decay_t<decltype(x)>;
        // The last branch takes whatever is neither Image nor Video, so a new kind of attachment
        // would be stored as "file" unless it is added to this chain.
        const char* kind = std::is_same_v<X, Image>   ? "image"
                           : std::is_same_v<X, Video> ? "video"
                                                      : "file";
        VORN_TRY(put(doc, map, "kind", ScalarValue::str(kind)));
        VORN_TRY(put(doc, map, "name", ScalarValue::str(x.name)));
        VORN_TRY(put(doc, map, "blob", ScalarValue::str(x.blob)));
        // Decided at compile time, so File needs no w or h member and, below, Image needs no size.
        if constexpr (!std::is_same_v<X, File>) {
          VORN_TRY(put(doc, map, "w", ScalarValue::int64(x.w)));
          VORN_TRY(put(doc, map, "h", ScalarValue::int64(x.h)));
        }
        if constexpr (!std::is_same_v<X, Image>) {
          VORN_TRY(put(doc, map, "size", ScalarValue::int64(x.size)));
        }
        return {};
      },
      a);
}

// One overload per action type: std::visit does not compile if an alternative of ChatAction has
// none that accepts it. The document is held by reference and must outlive the Applier.
class Applier {
 public:
  explicit Applier(crdt::Document& doc) : doc_(doc) {}

  Status operator()(const SendMessage& a) {
    // A refused message is dropped with an ok status. The check comes before ensure_path, which
    // would otherwise leave an empty message list for the channel.
    if (!send_message_ok(doc_, a)) return {};
    VORN_ASSIGN_OR_RETURN(auto list, ensure_path(doc_, "messages", a.channel, ObjType::kList));
    VORN_ASSIGN_OR_RETURN(auto map, append_map(doc_, list, "insert msg"));
    VORN_TRY(put(doc_, map, "id", ScalarValue::str(a.id)));
    VORN_TRY(put(doc_, map, "author", ScalarValue::str(a.author)));
    VORN_TRY(put(doc_, map, "ts", ScalarValue::int64(a.ts)));
    // A message without a parent stores the empty string, so the key is present either way.
    VORN_TRY(put(doc_, map, "parent", ScalarValue::str(a.parent.value_or(""))));
    VORN_TRY(put(doc_, map, "edited", ScalarValue::boolean(false)));
    // The text object is made even for an empty message, because SetAgentWork later fills an empty
    // text and does nothing when there is no text object.
    VORN_ASSIGN_OR_RETURN(auto text, put_child(doc_, map, "text", ObjType::kText));
    if (!a.text.empty()) VORN_TRY(check_store(doc_.splice_text(text, 0, 0, a.text), "put text"));
    VORN_TRY(put_child(doc_, map, "reactions", ObjType::kList));
    VORN_ASSIGN_OR_RETURN(auto mentions, put_child(doc_, map, "mentions", ObjType::kList));
    for (const Mention& m : a.mentions) {
      VORN_ASSIGN_OR_RETURN(auto entry, append_map(doc_, mentions, "put map"));
      VORN_TRY(put(doc_, entry, "user", ScalarValue::str(m.user)));
      VORN_TRY(put(doc_, entry, "start", ScalarValue::int64(m.start)));
      VORN_TRY(put(doc_, entry, "len", ScalarValue::int64(m.len)));
      VORN_TRY(put(doc_, entry, "agent", ScalarValue::boolean(m.is_agent)));
    }
    VORN_TRY(put_child(doc_, map, "history", ObjType::kList));
    if (a.attachment) VORN_TRY(write_attachment(doc_, map, *a.attachment));
    if (a.reference) {
      // The reference is kept as one JSON string, so it can only be replaced whole, not merged
      // field by field.
      VORN_TRY(put(doc_, map, "reference", ScalarValue::str(to_json_text(*a.reference))));
    }
    return {};
  }

  // Saves the old text in the history before changing the current one. Editing "helo" to "hello"
  // appends an entry with "helo" and the time of the edit, then changes the existing text object
  // by the difference.
  Status operator()(const EditMessage& a) {
    auto message = find_message(doc_, a.channel, a.id);
    if (!message) return {};
    auto text = child(doc_, *message, "text", ObjType::kText);
    std::string previous = text ? doc_.text(*text) : std::string();
    // Compared before anything is written, so repeating an edit adds no history entry and does not
    // mark the message as edited.
    if (previous == a.text) return {};
    VORN_ASSIGN_OR_RETURN(auto history, ensure_child(doc_, *message, "history", ObjType::kList));
    VORN_ASSIGN_OR_RETURN(auto entry, append_map(doc_, history, "put map"));
    VORN_TRY(put(doc_, entry, "ts", ScalarValue::int64(a.ts)));
    VORN_TRY(put(doc_, entry, "text", ScalarValue::str(std::move(previous))));
    VORN_ASSIGN_OR_RETURN(auto target, ensure_child(doc_, *message, "text", ObjType::kText));
    VORN_TRY(vorn_ui::doc::splice_text_diffed(doc_, target, a.text));
    return put_if_changed(doc_, *message, "edited", ScalarValue::boolean(true));
  }

  // Removes the first message with the id and returns at once, since the indexes collected for the
  // later messages no longer hold after a deletion.
  Status operator()(const DeleteMessage& a) {
    auto list = message_list(doc_, a.channel);
    if (!list) return {};
    for (const auto& [index, map] : message_maps(doc_, a.channel)) {
      if (read_text(doc_, map, "id") == a.id) {
        return check_store(doc_.delete_index(*list, index), "delete msg");
      }
    }
    return {};
  }

  Status operator()(const AddReaction& a) {
    auto message = find_message(doc_, a.channel, a.msg);
    if (!message) return {};
    // A user has at most one reaction per emoji on a message; adding it again changes nothing.
    if (find_reaction(*message, a.emoji, a.user)) return {};
    VORN_ASSIGN_OR_RETURN(auto list, ensure_child(doc_, *message, "reactions", ObjType::kList));
    VORN_ASSIGN_OR_RETURN(auto entry, append_map(doc_, list, "put map"));
    VORN_TRY(put(doc_, entry, "emoji", ScalarValue::str(a.emoji)));
    return put(doc_, entry, "user", ScalarValue::str(a.user));
  }

  Status operator()(const RemoveReaction& a) {
    auto message = find_message(doc_, a.channel, a.msg);
    if (!message) return {};
    auto index = find_reaction(*message, a.emoji, a.user);
    if (!index) return {};
    // The list must be there, as find_reaction has just found an entry in it, and the index refers
    // to that same list.
    auto list = child(doc_, *message, "reactions", ObjType::kList);
    return check_store(doc_.delete_index(*list, *index), "delete reaction");
  }

  Status operator()(const PinMessage& a) {
    auto message = find_message(doc_, a.channel, a.msg);
    if (!message) return {};
    return put_if_changed(doc_, *message, "pinned", ScalarValue::boolean(a.pinned));
  }

  // The new channel goes last in its group, meaning the same workspace and category: with orders 0
  // and 3 there it gets 4, and in an empty group 0. The orders are read before ensure_path adds
  // the new map, so a new channel is not counted among its own siblings.
  Status operator()(const CreateChannel& a) {
    int64_t order = 0;
    for (const Channel& c : read_channels(doc_)) {
      if (c.workspace == a.workspace && c.category == a.category)
        order = std::max(order, c.order + 1);
    }
    VORN_ASSIGN_OR_RETURN(auto map, ensure_path(doc_, "channels", a.id, ObjType::kMap));
    VORN_TRY(put_if_changed(doc_, map, "workspace", ScalarValue::str(a.workspace)));
    VORN_TRY(put_if_changed(doc_, map, "category", ScalarValue::str(a.category)));
    VORN_TRY(put_if_changed(doc_, map, "name", ScalarValue::str(a.name)));
    VORN_TRY(put_if_changed(doc_, map, "topic", ScalarValue::str("")));
    const bool voice = a.kind == ChannelKind::kVoice;
    VORN_TRY(put_if_changed(doc_, map, "kind", ScalarValue::str(voice ? "voice" : "text")));
    VORN_TRY(put_if_changed(doc_, map, "order", ScalarValue::int64(order)));
    // A voice channel also gets a map under "voice" with the same id, where the call actions keep
    // one entry per participant.
    if (voice) VORN_TRY(ensure_path(doc_, "voice", a.id, ObjType::kMap));
    return {};
  }

  // Places the category last among those of its workspace, by the same rule as for channels.
  Status operator()(const CreateCategory& a) {
    int64_t order = 0;
    for (const Category& c : read_categories(doc_)) {
      if (c.workspace == a.workspace) order = std::max(order, c.order + 1);
    }
    VORN_ASSIGN_OR_RETURN(auto map, ensure_path(doc_, "categories", a.id, ObjType::kMap));
    VORN_TRY(put_if_changed(doc_, map, "workspace", ScalarValue::str(a.workspace)));
    VORN_TRY(put_if_changed(doc_, map, "name", ScalarValue::str(a.name)));
    VORN_TRY(put_if_changed(doc_, map, "order", ScalarValue::int64(order)));
    return put_if_changed(doc_, map, "collapsed", ScalarValue::boolean(false));
  }

  // An unknown id is not an error: there is nothing to rename.
  Status operator()(const RenameCategory& a) {
    auto map = category_map(doc_, a.id);
    return map ? put_if_changed(doc_, *map, "name", ScalarValue::str(a.name)) : Status();
  }

  // Channels of the category move to the end of their workspace's uncategorised group, keeping the
  // order in which they were read. If that group has orders 0 and 1, two moved channels get 2 and
  // 3.
  Status operator()(const DeleteCategory& a) {
    // The empty id stands for "no category": there is nothing to move out of it.
    if (a.id.empty()) return {};
    std::vector<Channel> channels = read_channels(doc_);
    for (const Channel& moving : channels) {
      if (moving.category != a.id) continue;
      int64_t order = 0;
      for (const Channel& c : channels) {
        if (c.workspace == moving.workspace && c.category.empty()) {
          order = std::max(order, c.order + 1);
        }
      }
      // The id comes from read_channels on this document, and no channel is removed in this loop,
      // so the map is expected to be found.
      auto map = channel_map(doc_, moving.id);
      VORN_TRY(put_if_changed(doc_, *map, "category", ScalarValue::str("")));
      VORN_TRY(put_if_changed(doc_, *map, "order", ScalarValue::int64(order)));
      // The local copy must follow each move, because the next order is worked out from it.
      // Without this, both channels in the example would get 2.
      for (Channel& c : channels) {
        if (c.id == moving.id) c.category.clear(), c.order = order;
      }
    }
    // The category goes last, so a failed move leaves it in place with the channels not yet moved.
    auto categories = root_map(doc_, "categories");
    if (categories && doc_.get(*categories, a.id)) {
      return check_store(doc_.delete_key(*categories, a.id), "delete category");
    }
    return {};
  }

  Status operator()(const SetCategoryCollapsed& a) {
    auto map = category_map(doc_, a.id);
    return map ? put_if_changed(doc_, *map, "collapsed", ScalarValue::boolean(a.collapsed))
               : Status();
  }

  // Moves a channel by one place by swapping order values with its neighbour in the same workspace
  // and category. With orders 0, 2 and 5, moving the last one up gives it 2 and its neighbour 5;
  // the rest stay untouched.
  Status operator()(const ReorderChannel& a) {
    std::vector<Channel> channels = read_channels(doc_);
    auto target = std::find_if(channels.begin(), channels.end(),
                               [&](const Channel& c) { return c.id == a.id; });
    if (target == channels.end()) return {};
    std::vector<const Channel*> siblings;
    for (const Channel& c : channels) {
      if (c.workspace == target->workspace && c.category == target->category) {
        siblings.push_back(&c);
      }
    }
    // Compares addresses, which works because the siblings point into the channels vector; that
    // vector must not change while they are in use. The position is signed, so moving the first
    // one up gives -1 and stops at the range check.
    auto at = std::find(siblings.begin(), siblings.end(), &*target) - siblings.begin();
    auto other = a.up ? at - 1 : at + 1;
    if (other < 0 || other >= static_cast<std::ptrdiff_t>(siblings.size())) return {};
    const Channel& neighbour = *siblings[other];
    VORN_TRY(put_if_changed(doc_, *channel_map(doc_, target->id), "order",
                            ScalarValue::int64(neighbour.order)));
    // Uses the order read at the start, so the write just above does not affect the value the
    // neighbour receives.
    return put_if_changed(doc_, *channel_map(doc_, neighbour.id), "order",
                          ScalarValue::int64(target->order));
  }

  Status operator()(const RenameChannel& a) {
    auto map = channel_map(doc_, a.id);
    return map ? put_if_changed(doc_, *map, "name", ScalarValue::str(a.name)) : Status();
  }

  // The same id is the key in each of these root maps. A channel need not have an entry in all of
  // them, so each is checked before deleting.
  Status operator()(const DeleteChannel& a) {
    for (std::string_view root : {"channels", "messages", "voice", "drafts"}) {
      auto map = root_map(doc_, root);
      if (map && doc_.get(*map, a.id)) {
        VORN_TRY(check_store(doc_.delete_key(*map, a.id), "delete channel"));
      }
    }
    return {};
  }

  Status operator()(const ArchiveChannel& a) {
    auto map = channel_map(doc_, a.id);
    return map ? put_if_changed(doc_, *map, "archived", ScalarValue::boolean(a.archived))
               : Status();
  }

  Status operator()(const MarkRead& a) {
    auto read = root_map(doc_, "read");
    auto channel = read ? child(doc_, *read, a.channel, ObjType::kMap) : std::nullopt;
    // A channel with no read map counts as 0, so marking 0 there creates nothing. Any other
    // difference is stored, also a lower count.
    int64_t stored = channel ? read_int(doc_, *channel, a.user) : 0;
    if (stored == static_cast<int64_t>(a.count)) return {};
    VORN_ASSIGN_OR_RETURN(auto map, ensure_path(doc_, "read", a.channel, ObjType::kMap));
    return put(doc_, map, a.user, ScalarValue::int64(a.count));
  }

  Status operator()(const SetAgentWork& a) {
    auto message = find_message(doc_, a.channel, a.msg);
    if (!message) return {};
    if (read_work(doc_, *message) != a.work) VORN_TRY(write_work(doc_, *message, a.work));
    if (!a.say || a.say->empty()) return {};
    auto text = child(doc_, *message, "text", ObjType::kText);
    // The words are only put into an empty text, so applying the action again does not add them
    // twice, and text already there is kept.
    if (!text || doc_.length(*text) != 0) return {};
    return check_store(doc_.splice_text(*text, 0, 0, *a.say), "put text");
  }

  Status operator()(const JoinCall& a) {
    // The "talking" key tells a joined participant from a map that SetScreenShare or SetCallTicket
    // created beforehand. Such a map still gets its five flags here, while a repeated join leaves
    // the current ones alone.
    if (auto existing = participant(a.channel, a.user);
        existing && doc_.get(*existing, "talking")) {
      return {};
    }
    VORN_ASSIGN_OR_RETURN(auto map, ensure_participant(a.channel, a.user));
    for (std::string_view key : {"talking", "muted", "deafened", "audio_only", "sharing"}) {
      VORN_TRY(put(doc_, map, key, ScalarValue::boolean(false)));
    }
    return {};
  }

  // Drops the participant's whole map, flags and ticket included, so a later join starts again
  // with every flag false. The call's own map stays.
  Status operator()(const LeaveCall& a) {
    auto voice = root_map(doc_, "voice");
    auto call = voice ? child(doc_, *voice, a.channel, ObjType::kMap) : std::nullopt;
    if (!call || !doc_.get(*call, a.user)) return {};
    return check_store(doc_.delete_key(*call, a.user), "leave call");
  }

  // Creates the participant if needed. Sharing is left alone, since SetScreenShare sets it
  // separately.
  Status operator()(const SetCallState& a) {
    VORN_ASSIGN_OR_RETURN(auto map, ensure_participant(a.channel, a.user));
    VORN_TRY(put_if_changed(doc_, map, "talking", ScalarValue::boolean(a.talking)));
    VORN_TRY(put_if_changed(doc_, map, "muted", ScalarValue::boolean(a.muted)));
    VORN_TRY(put_if_changed(doc_, map, "deafened", ScalarValue::boolean(a.deafened)));
    return put_if_changed(doc_, map, "audio_only", ScalarValue::boolean(a.audio_only));
  }

  Status operator()(const SetScreenShare& a) {
    VORN_ASSIGN_OR_RETURN(auto map, ensure_participant(a.channel, a.user));
    return put_if_changed(doc_, map, "sharing", ScalarValue::boolean(a.sharing));
  }

  Status operator()(const SetCallTicket& a) {
    VORN_ASSIGN_OR_RETURN(auto map, ensure_participant(a.channel, a.user));
    return put_if_changed(doc_, map, "ticket", ScalarValue::str(a.ticket));
  }

 private:
  // Returns the position in the stored list, counting entries that are skipped for not being maps,
  // because RemoveReaction deletes by that index. If entry 0 is not a map and entry 1 matches, the
  // result is 1.
  std::optional<size_t> find_reaction(const ObjId& message, std::string_view emoji,
                                      std::string_view user) {
    auto list = child(doc_, message, "reactions", ObjType::kList);
    if (!list) return std::nullopt;
    std::vector<crdt::Value> entries = doc_.list_values(*list);
    for (size_t i = 0; i < entries.size(); ++i) {
      if (!entries[i].is_object() || entries[i].obj_type() != ObjType::kMap) continue;
      const ObjId& entry = entries[i].obj_id();
      if (read_text(doc_, entry, "emoji") == emoji && read_text(doc_, entry, "user") == user) {
        return i;
      }
    }
    return std::nullopt;
  }

  // Lookup only; ensure_participant is the variant that creates the call and the participant.
  std::optional<ObjId> participant(std::string_view channel, std::string_view user) {
    auto voice = root_map(doc_, "voice");
    auto call = voice ? child(doc_, *voice, channel, ObjType::kMap) : std::nullopt;
    return call ? child(doc_, *call, user, ObjType::kMap) : std::nullopt;
  }

  Result<ObjId> ensure_participant(std::string_view channel, std::string_view user) {
    VORN_ASSIGN_OR_RETURN(auto call, ensure_path(doc_, "voice", channel, ObjType::kMap));
    return ensure_child(doc_, call, user, ObjType::kMap);
  }

  crdt::Document& doc_;
};

}  // namespace

Status apply_chat_action(const ChatAction& action, crdt::Document& doc) {
  return std::visit(Applier(doc), action);
}

std::string ChatAppliable::debug() const {
  // Gives one line of JSON. Bytes that are not valid UTF-8 are replaced, where the default handler
  // would throw.
  return to_json(action_).dump(-1, ' ', false, vorn_actions::Json::error_handler_t::replace);
}

Status ChatAppliable::apply(crdt::Document& doc) const { return apply_chat_action(action_, doc); }

// Only decodes: the document is not touched until apply is called on the result. A decoding
// failure is reported as an ActionError that carries the chat action type.
Result<std::unique_ptr<vorn_actions::AppliableAction>> decode_appliable(std::string_view payload) {
  auto action = decode_chat_action(payload);
  if (!action.ok()) {
    return vorn_actions::ActionError::decode(kActionType, action.error().message());
  }
  return std::unique_ptr<vorn_actions::AppliableAction>(
      std::make_unique<ChatAppliable>(std::move(*action)));
}

// Whatever the registry answers to the addition is passed on to the caller, who has to check it.
Status register_chat(vorn_actions::registry::ActionRegistry& registry) {
  return registry.add(std::string(kActionType), decode_appliable);
}

}  // namespace chat
