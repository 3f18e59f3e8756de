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

// What one written place means for the Body's instruction search.
struct Written {
  enum Kind { kElsewhere, kBlock, kOrder, kUnknown } kind = kUnknown;
  std::string block;
};

// Walks up from `place` to the Body's blocks map (a block's contents were written),
// its order list (blocks listed or dropped), its region map (replaced), or the root
// (somewhere else, unless the Body itself was replaced).
Written classify(const crdt::Document& doc, const folio::model::Model::RegionObjs& body,
                 crdt::Place place) {
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    if (place.obj == body.blocks) {
      if (!place.key) return {};
      return {Written::kBlock, std::move(*place.key)};
    }
    if (place.obj == body.order) return {Written::kOrder, {}};
    if (place.obj == body.region) return {};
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
    auto first = first_candidate(blocks);
    if (!first) return std::nullopt;
    if (auto instruction = matcher_(doc, model, blocks[*first])) {
      return InstructionMatch{*first, std::move(*instruction)};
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
    for (const size_t at : listed_candidates(blocks)) {
      auto instruction = matcher_(doc, model, blocks[at]);
      if (!instruction) {
        stale = true;
        break;
      }
      found.push_back(
          InstructionMatch{at, std::move(*instruction), typed_into_.contains(blocks[at].id)});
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
  const bool same = same_source(doc, model, agent_name);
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
                                   std::string_view agent_name) const {
  return valid_ && owner_ == &doc.derived() && matcher_.name() == agent_name &&
         body_ == model.region(folio::model::Region::kBody);
}

bool InstructionIndex::update(const crdt::Document& doc, const folio::model::Model& model,
                              const folio::model::BlockList& blocks) {
  // A rollback of what was staged then would leave no trace in the history.
  if (had_pending_ || doc.change_count() < applied_) return false;
  auto edits = doc.edits_after(applied_, kMaxEdits);
  if (!edits) return false;
  bool reordered = false;
  for (crdt::Place& place : *edits) {
    Written written = classify(doc, body_, std::move(place));
    if (written.kind == Written::kUnknown) return false;
    reordered = reordered || written.kind == Written::kOrder;
    if (written.kind == Written::kBlock) recheck(doc, model, written.block, blocks, true);
  }
  if (!reordered) return true;
  // Blocks listed anew are examined; those dropped from the list leave the candidates
  // when they are next looked up.
  auto listed = doc.list_edits_after(body_.order, applied_, kMaxEdits);
  if (!listed) return false;
  for (const auto* elems : {&listed->inserted, &listed->overwritten}) {
    for (const crdt::ElemId& elem : *elems) {
      auto at = doc.index_of(body_.order, elem);
      if (!at) continue;
      auto id = doc.get(body_.order, *at);
      if (id && id->is_scalar() && id->scalar().is_str()) {
        // Listed anew with its text: it arrived whole, whatever wrote its text.
        typed_into_.erase(id->scalar().as_str());
        recheck(doc, model, id->scalar().as_str(), blocks, false);
      }
    }
  }
  return true;
}

void InstructionIndex::recheck(const crdt::Document& doc, const folio::model::Model& model,
                               const std::string& block, const folio::model::BlockList& blocks,
                               bool typed) {
  const auto index = blocks.index_of(block);
  if (index && matcher_(doc, model, blocks[*index])) {
    // A paragraph that was there and became an instruction is being typed; one listed
    // anew arrived whole.
    if (candidates_.insert(block).second && typed) typed_into_.insert(block);
  } else {
    candidates_.erase(block);
    typed_into_.erase(block);
  }
}

void InstructionIndex::scan(const crdt::Document& doc, const folio::model::Model& model,
                            const folio::model::BlockList& blocks) {
  ++full_scans_;
  candidates_.clear();
  typed_into_.clear();
  for (const folio::model::Block& block : blocks) {
    if (matcher_(doc, model, block)) candidates_.insert(block.id);
  }
}

std::vector<size_t> InstructionIndex::listed_candidates(const folio::model::BlockList& blocks) {
  std::vector<size_t> positions;
  positions.reserve(candidates_.size());
  for (auto it = candidates_.begin(); it != candidates_.end();) {
    const auto at = blocks.index_of(*it);
    if (!at) {
      typed_into_.erase(*it);
      it = candidates_.erase(it);  // no longer listed
      continue;
    }
    positions.push_back(*at);
    ++it;
  }
  std::sort(positions.begin(), positions.end());
  return positions;
}

std::optional<size_t> InstructionIndex::first_candidate(const folio::model::BlockList& blocks) {
  const auto positions = listed_candidates(blocks);
  if (positions.empty()) return std::nullopt;
  return positions.front();
}

}  // namespace vorn_agent
