/*
 * Turns the document's blocks into page items and works out how they differ from the last render.
 * render() groups blocks into items, reuses the stored JSON text of each unchanged item, builds
 * the rest anew, then replaces the stored state and chooses between a difference and a reset.
 * Block comparison alone would miss a changed mark, so written_blocks() adds the blocks the store
 * saw written. items_json() reads only the stored texts, so it shows the last render and not later
 * edits.
 */
#include "tools/room/web/page_view.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string_view>
#include <unordered_set>

namespace vorn_room::web {
namespace {

namespace fm = folio::model;
using Json = nlohmann::ordered_json;

// item_json() tells a table from a block by this prefix alone, so a block id must not begin with
// it.
constexpr std::string_view kTablePrefix = "table:";

// Document texts are valid UTF-8, but attribute and mark values are whatever a peer put.
std::string dump(const Json& json) {
  // The replace handler writes U+FFFD for invalid bytes, where the library's default would throw.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json attr_json(const fm::AttrValue& value) {
  return std::visit([](const auto& v) { return Json(v); }, value);
}

Json scalar_json(const crdt::ScalarValue& v) {
  if (v.is_bool()) return v.as_bool();
  if (v.is_int()) return v.as_int();
  if (v.is_uint()) return v.as_uint();
  if (v.is_f64()) return v.as_f64();
  if (v.is_str()) return v.as_str();
  return nullptr;
}

Json block_json(const crdt::Document& doc, const fm::Model& model, const fm::Block& block) {
  Json attrs = Json::object();
  for (const auto& [key, value] : block.attrs.entries()) attrs[key] = attr_json(value);
  Json marks = Json::array();
  // An empty block has no characters to mark, so its text object isn't looked up and "marks" stays
  // an empty array.
  if (block.chars > 0) {
    if (auto text = fm::block_obj(doc, model, block.id)) {
      for (const crdt::Mark& m : doc.marks(*text)) {
        marks.push_back(Json::array({m.start, m.end, m.name, scalar_json(m.value)}));
      }
    }
  }
  return Json{{"id", block.id},
              {"kind", block.kind},
              {"text", block.text},
              {"attrs", std::move(attrs)},
              {"marks", std::move(marks)}};
}

// The items of `blocks` in order: (item id, its blocks).
struct Layout {
  std::vector<std::string> order;
  std::unordered_map<std::string, std::vector<const fm::Block*>> blocks;
};

// The layout holds pointers into `blocks`, which must stay in place while the layout is used. A
// cell without a "table" attribute keeps its own id and becomes a plain item.
Layout layout_of(const fm::BlockList& blocks) {
  Layout layout;
  layout.order.reserve(blocks.size());
  layout.blocks.reserve(blocks.size());
  for (const fm::Block& b : blocks) {
    std::string id = b.id;
    if (b.kind == fm::kCell) {
      if (auto table = b.attrs.text("table")) id = std::string(kTablePrefix) + std::string(*table);
    }
    auto [it, fresh] = layout.blocks.try_emplace(id);
    // Only the first cell sets the table's place: cell t1, paragraph p, cell t1 gives the order
    // table:t1, p.
    if (fresh) layout.order.push_back(id);
    it->second.push_back(&b);
  }
  return layout;
}

Json item_json(const crdt::Document& doc, const fm::Model& model, std::string_view id,
               const std::vector<const fm::Block*>& blocks) {
  if (!id.starts_with(kTablePrefix)) return block_json(doc, model, *blocks.front());
  Json cells = Json::array();
  for (const fm::Block* b : blocks) cells.push_back(block_json(doc, model, *b));
  return Json{{"id", id}, {"kind", "table"}, {"cells", std::move(cells)}};
}

// The surviving items of `order` (those in `keep`), in order.
std::vector<std::string_view> common(const std::vector<std::string>& order, const auto& keep) {
  // The views borrow from `order`, so it must outlive the result.
  std::vector<std::string_view> out;
  for (const std::string& id : order) {
    if (keep.contains(id)) out.push_back(id);
  }
  return out;
}

}  // namespace

std::optional<std::vector<std::string>> PageView::written_blocks(const crdt::Document& doc,
                                                                 const fm::Model& model) const {
  // With 400 blocks the limit is 256, with 4000 it is 1000. Past it the result is nullopt and
  // render() reads every item again.
  const size_t limit = std::max<size_t>(256, blocks_.size() / 4);
  auto writes = doc.edits_after(applied_, limit);
  if (!writes) return std::nullopt;
  const crdt::ObjId& body = model.region(fm::Region::kBody).blocks;
  std::vector<std::string> ids;
  // Climbs from each write towards the body: an entry of the body itself matches at once, a write
  // in a block's map after one step, one in its text after two. Writes in other regions never meet
  // the body and add nothing. Ids may repeat; the caller puts them in a set.
  for (crdt::Place place : *writes) {
    // A block's text, marks or attributes lie at most two objects below its map.
    for (int depth = 0; depth < 3; ++depth) {
      if (place.obj == body) {
        if (place.key) ids.push_back(*place.key);
        break;
      }
      auto parent = doc.parent_of(place.obj);
      if (!parent) break;
      place = std::move(*parent);
    }
  }
  return ids;
}

vorn::Result<std::optional<std::string>> PageView::render(const crdt::Document& doc,
                                                          fm::Model& model) {
  if (rendered_ && doc.revision() == revision_) return std::optional<std::string>();
  // A failure returns here before any stored state changes, so the next render still compares with
  // what the page last got.
  VORN_ASSIGN_OR_RETURN(fm::BlockList blocks, fm::materialize(doc, model));
  const auto written = rendered_ ? written_blocks(doc, model) : std::nullopt;
  const bool all_dirty = rendered_ && !written;
  std::unordered_set<std::string_view> touched;
  if (written) touched.insert(written->begin(), written->end());
  std::unordered_map<std::string_view, const fm::Block*> before;
  before.reserve(blocks_.size());
  // Keys and pointers borrow from blocks_, which therefore must not be replaced until the loop
  // below is done.
  for (const fm::Block& b : blocks_) before.emplace(b.id, &b);

  Layout layout = layout_of(blocks);
  std::unordered_map<std::string, Item> items;
  items.reserve(layout.order.size());
  Json inserted = Json::array(), replaced = Json::array();
  for (size_t i = 0; i < layout.order.size(); ++i) {
    const std::string& id = layout.order[i];
    const auto& shown = layout.blocks[id];
    auto old = items_.find(id);
    bool dirty = old == items_.end() || all_dirty || old->second.blocks.size() != shown.size();
    for (size_t k = 0; !dirty && k < shown.size(); ++k) {
      const fm::Block& b = *shown[k];
      auto prev = before.find(b.id);
      // Ids are compared position by position, so a table whose cells changed places is dirty even
      // when each cell is unchanged.
      dirty = old->second.blocks[k] != b.id || touched.contains(b.id) || prev == before.end() ||
              !(*prev->second == b);
    }
    Item item;
    for (const fm::Block* b : shown) item.blocks.push_back(b->id);
    if (!dirty) {
      item.json = std::move(old->second.json);
    } else {
      Json json = item_json(doc, model, id, shown);
      item.json = dump(json);
      // Items are visited in the new order, so the predecessor named in "after" either survived or
      // was inserted just before.
      if (old == items_.end()) {
        inserted.push_back(
            Json{{"after", i == 0 ? Json(nullptr) : Json(layout.order[i - 1])}, {"item", json}});
      } else {
        replaced.push_back(std::move(json));
      }
    }
    items.emplace(id, std::move(item));
  }

  const bool first = !rendered_;
  std::vector<std::string> old_order = std::move(order_);
  order_ = std::move(layout.order);
  items_ = std::move(items);
  blocks_ = std::move(blocks);
  rendered_ = true;
  applied_ = doc.change_count();
  revision_ = doc.revision();

  // Compares the order of the survivors on both sides. Old a, b, c and new a, x, c both leave a,
  // c, so a difference will do; new c, a leaves c, a against a, c and needs a reset.
  if (first ||
      common(old_order, items_) != common(order_, std::unordered_set<std::string_view>(
                                                      old_order.begin(), old_order.end()))) {
    return std::optional<std::string>("{\"reset\":" + items_json() + "}");
  }
  Json removed = Json::array();
  for (const std::string& id : old_order) {
    if (!items_.contains(id)) removed.push_back(id);
  }
  // The revision can move on without altering an item, for example through a write outside the
  // body.
  if (removed.empty() && inserted.empty() && replaced.empty()) {
    return std::optional<std::string>();
  }
  return std::optional<std::string>(dump(Json{
      {"remove", std::move(removed)}, {"insert", std::move(inserted)}, {"replace", replaced}}));
}

std::string PageView::items_json() const {
  std::string out = "[";
  for (size_t i = 0; i < order_.size(); ++i) {
    if (i > 0) out += ',';
    out += items_.at(order_[i]).json;
  }
  out += ']';
  return out;
}

}  // namespace vorn_room::web
