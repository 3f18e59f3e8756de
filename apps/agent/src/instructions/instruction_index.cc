#include "apps/agent/src/instructions/instruction_index.h"

#include <algorithm>
#include <cctype>
#include <functional>

#include "host/common/text.h"

namespace vorn_agent {
namespace {

// More writes than this since the previous search, or a deeper nesting under a block,
// and searching every block is the cheaper way to be sure.
constexpr size_t kMaxEdits = 1024;
constexpr int kMaxDepth = 16;

// True when `text` plainly cannot open with `prefix` (lower case) once trimmed and
// lower-cased. Each ASCII character lower-cases to one ASCII character, so while the
// text is ASCII its bytes line up with the prefix's; anything else is left to the full
// rule. The search runs after every change, over every paragraph.
bool rules_out(std::string_view text, std::string_view prefix) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
  for (char want : prefix) {
    if (at == text.size()) return true;
    const auto c = static_cast<unsigned char>(text[at++]);
    if (c >= 0x80) return false;
    if (std::tolower(c) != static_cast<unsigned char>(want)) return true;
  }
  return false;
}

uint64_t hash_id(std::string_view block) { return std::hash<std::string_view>{}(block); }

// What one written place means for the Body's instruction search.
struct Written {
  enum Kind { kElsewhere, kBlock, kUnknown } kind = kUnknown;
  std::string block;
};

// Walks up from `place` to the Body's blocks map (a block's contents were written),
// its order list or region map (positions may have moved), or the root (somewhere
// else, unless the Body itself was replaced).
Written classify(const crdt::Document& doc, const folio::model::Model::RegionObjs& body,
                 crdt::Place place) {
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    if (place.obj == body.blocks) {
      if (!place.key) return {};
      return {Written::kBlock, std::move(*place.key)};
    }
    if (place.obj == body.order || place.obj == body.region) return {};
    if (place.obj.is_root()) {
      if (place.key && *place.key != "body") return {Written::kElsewhere, {}};
      return {};
    }
    auto parent = doc.parent_of(place.obj);
    if (!parent) return {};
    place = std::move(*parent);
  }
  return {};
}

}  // namespace

bool written_by_agent(const crdt::Document& doc, const folio::model::Model& model,
                      const folio::model::Block& block, std::string_view agent_name) {
  if (block.chars == 0 || agent_name.empty()) return false;
  auto text = folio::model::block_obj(doc, model, block.id);
  if (!text) return false;
  const size_t length = doc.length(*text);
  // Marks come ordered by start; one name reads with one winner per character.
  size_t covered = 0;
  for (const crdt::Mark& mark : doc.marks(*text)) {
    if (mark.name != "author" || !mark.value.is_str() || mark.value.as_str() != agent_name) {
      continue;
    }
    if (mark.start > covered) return false;
    covered = std::max(covered, mark.end);
  }
  if (covered < length) return false;
  for (const crdt::ElemId& typed : doc.element_ids(*text)) {
    if (typed.actor.bytes() != agent_name) return false;
  }
  return true;
}

InstructionMatcher::InstructionMatcher(std::string_view agent_name)
    : name_(agent_name),
      prefix_(vorn::text::to_lower(agent_name) + ":"),
      // Every byte of the prefix comes from at most four bytes of the text, and
      // lower-casing grows a name by at most half.
      opening_(8 * agent_name.size() + 16) {}

std::optional<std::string> InstructionMatcher::operator()(const folio::model::Block& block) const {
  if (std::string_view(block.kind) != folio::model::kParagraph || rules_out(block.text, prefix_)) {
    return std::nullopt;
  }
  const std::string_view text = vorn::text::trim(block.text);
  if (text.size() > opening_ && !instruction_in(block.kind, text.substr(0, opening_), name_)) {
    return std::nullopt;
  }
  return instruction_in(block.kind, text, name_);
}

std::optional<std::string> InstructionMatcher::operator()(const crdt::Document& doc,
                                                          const folio::model::Model& model,
                                                          const folio::model::Block& block) const {
  auto instruction = (*this)(block);
  if (instruction && written_by_agent(doc, model, block, name_)) return std::nullopt;
  return instruction;
}

std::optional<InstructionMatch> InstructionIndex::find(const crdt::Document& doc,
                                                       const folio::model::Model& model,
                                                       const folio::model::BlockList& blocks,
                                                       std::string_view agent_name) {
  catch_up(doc, model, blocks, agent_name);
  // After a scan the first candidate always qualifies, so the second pass answers.
  for (int pass = 0; pass < 2; ++pass) {
    if (candidates_.empty()) return std::nullopt;
    const size_t first = *candidates_.begin();
    if (auto instruction = matcher_(doc, model, blocks[first])) {
      return InstructionMatch{first, std::move(*instruction)};
    }
    scan(doc, model, blocks);  // a stale candidate: never trust the rest either
  }
  return std::nullopt;
}

std::vector<InstructionMatch> InstructionIndex::find_all(const crdt::Document& doc,
                                                         const folio::model::Model& model,
                                                         const folio::model::BlockList& blocks,
                                                         std::string_view agent_name) {
  catch_up(doc, model, blocks, agent_name);
  std::vector<InstructionMatch> found;
  // After a scan every candidate qualifies, so the second pass answers.
  for (int pass = 0; pass < 2; ++pass) {
    found.clear();
    bool stale = false;
    for (const size_t at : candidates_) {
      auto instruction = matcher_(doc, model, blocks[at]);
      if (!instruction) {
        stale = true;
        break;
      }
      found.push_back(InstructionMatch{at, std::move(*instruction), typed_into_.contains(at)});
    }
    if (!stale) return found;
    scan(doc, model, blocks);
  }
  return found;
}

void InstructionIndex::catch_up(const crdt::Document& doc, const folio::model::Model& model,
                                const folio::model::BlockList& blocks,
                                std::string_view agent_name) {
  typed_into_.clear();
  const bool same = same_source(doc, model, blocks, agent_name);
  if (!same || (doc.revision() != revision_ && !update(doc, model, blocks))) {
    owner_ = &doc.derived();
    if (matcher_.name() != agent_name) matcher_ = InstructionMatcher(agent_name);
    body_ = model.region(folio::model::Region::kBody);
    scan(doc, model, blocks);
  }
  valid_ = true;
  revision_ = doc.revision();
  applied_ = doc.change_count();
  had_pending_ = doc.has_pending();
}

bool InstructionIndex::same_source(const crdt::Document& doc, const folio::model::Model& model,
                                   const folio::model::BlockList& blocks,
                                   std::string_view agent_name) const {
  return valid_ && owner_ == &doc.derived() && matcher_.name() == agent_name &&
         body_ == model.region(folio::model::Region::kBody) && blocks.size() == size_;
}

bool InstructionIndex::update(const crdt::Document& doc, const folio::model::Model& model,
                              const folio::model::BlockList& blocks) {
  // A rollback of what was staged then would leave no trace in the history.
  if (had_pending_ || doc.change_count() < applied_) return false;
  auto edits = doc.edits_after(applied_, kMaxEdits);
  if (!edits) return false;
  for (crdt::Place& place : *edits) {
    Written written = classify(doc, body_, std::move(place));
    if (written.kind == Written::kUnknown) return false;
    if (written.kind == Written::kBlock && !recheck(doc, model, written.block, blocks)) {
      return false;
    }
  }
  return true;
}

bool InstructionIndex::recheck(const crdt::Document& doc, const folio::model::Model& model,
                               const std::string& block, const folio::model::BlockList& blocks) {
  // Built on first need: a search that follows order changes never uses them.
  if (positions_.empty()) index_positions(blocks);
  const auto index = index_of(block);
  // A block that is not where it was (or is new) means the positions moved.
  if (!index || blocks[*index].id != block) return false;
  if (matcher_(doc, model, blocks[*index])) {
    if (candidates_.insert(*index).second) typed_into_.insert(*index);
  } else {
    candidates_.erase(*index);
    typed_into_.erase(*index);
  }
  return true;
}

void InstructionIndex::scan(const crdt::Document& doc, const folio::model::Model& model,
                            const folio::model::BlockList& blocks) {
  ++full_scans_;
  size_ = blocks.size();
  candidates_.clear();
  typed_into_.clear();
  positions_.clear();
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (matcher_(doc, model, blocks[i])) candidates_.insert(i);
  }
}

void InstructionIndex::index_positions(const folio::model::BlockList& blocks) {
  positions_.reserve(blocks.size());
  for (size_t i = 0; i < blocks.size(); ++i) {
    positions_.emplace_back(hash_id(blocks[i].id), static_cast<uint32_t>(i));
  }
  std::sort(positions_.begin(), positions_.end());
}

std::optional<size_t> InstructionIndex::index_of(std::string_view block) const {
  const uint64_t hash = hash_id(block);
  auto it = std::lower_bound(positions_.begin(), positions_.end(), std::make_pair(hash, 0u));
  if (it == positions_.end() || it->first != hash) return std::nullopt;
  // Two ids with one hash: the caller's check of the id sends it to a full search.
  return it->second;
}

}  // namespace vorn_agent
