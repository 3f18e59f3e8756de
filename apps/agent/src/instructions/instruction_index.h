// Finding the instruction again after each change without reading every block.
//
// An InstructionIndex remembers, for the document it last searched, which
// paragraphs of the Body are addressed to the agent (by id) and the revision it
// searched at. Later changes are followed as they come: blocks whose contents were
// written, and blocks the order list lists anew (the store names its inserted
// elements), are examined again; a candidate no longer listed drops out. Whenever it
// cannot tell what changed (the region replaced, too many writes, an open transaction
// at the previous search, another document, another name) it searches every block.
// Either way the answer is first_instruction's (search.h): the first qualifying
// paragraph in order, passing over the agent's own words (or, from find_all, every one
// of them). Marking text counts as writing its block.
//
// Not thread-safe; one index serves one session's document.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/agent/src/instructions/instruction.h"
#include "host/crdt/document.h"
#include "host/folio/model.h"

namespace vorn_agent {

// Whether Body paragraph `block` of `doc` holds the agent's own words, as every
// reply it writes does: its text is not empty, and every character of it carries
// the "author" mark of `agent_name` and was typed under the agent's actor id. A
// person who types into a reply makes it theirs again, even where the agent's mark
// stretches over what they typed.
bool written_by_agent(const crdt::Document& doc, const folio::model::Model& model,
                      const folio::model::Block& block, std::string_view agent_name);

// instruction_in's rule for one block (kind "paragraph" included), for one name. It
// lower-cases a paragraph whole only when its opening could carry the name.
class InstructionMatcher {
 public:
  explicit InstructionMatcher(std::string_view agent_name);
  // The block's instruction, or nullopt when it is not a paragraph addressed to the name.
  std::optional<std::string> operator()(const folio::model::Block& block) const;
  // The same, and nullopt for the agent's own words (written_by_agent): its reply
  // opens with its name and a colon, yet is never an instruction to it.
  std::optional<std::string> operator()(const crdt::Document& doc, const folio::model::Model& model,
                                        const folio::model::Block& block) const;
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::string prefix_;  // the name lower-cased, and a colon
  size_t opening_;      // how much of a paragraph's opening can hold the prefix
};

class InstructionIndex {
 public:
  // The first paragraph of `blocks` addressed to `agent_name`. `blocks` must be the
  // Body of `doc` as materialized through `model` now.
  std::optional<InstructionMatch> find(const crdt::Document& doc, const folio::model::Model& model,
                                       const folio::model::BlockList& blocks,
                                       std::string_view agent_name);

  // Every paragraph of `blocks` addressed to `agent_name`, in document order; the same
  // contract as find. A match is `typed_into` when an edit since the previous find made
  // a paragraph that was already there (and not addressed to the agent) an instruction:
  // someone is typing it, so it did not arrive whole.
  std::vector<InstructionMatch> find_all(const crdt::Document& doc,
                                         const folio::model::Model& model,
                                         const folio::model::BlockList& blocks,
                                         std::string_view agent_name);

  // Forgets what it knew: the next find searches every block.
  void reset() { valid_ = false; }

  // How often find searched every block (tests, benchmarks).
  size_t full_scans() const { return full_scans_; }

 private:
  // Brings the candidates up to date with the document, searching every block when it
  // cannot tell what changed.
  void catch_up(const crdt::Document& doc, const folio::model::Model& model,
                const folio::model::BlockList& blocks, std::string_view agent_name);
  bool same_source(const crdt::Document& doc, const folio::model::Model& model,
                   std::string_view agent_name) const;
  // Re-examines the blocks written or listed anew since the previous find; false when it
  // cannot tell.
  bool update(const crdt::Document& doc, const folio::model::Model& model,
              const folio::model::BlockList& blocks);
  // `typed`: the block was written, not listed anew.
  void recheck(const crdt::Document& doc, const folio::model::Model& model,
               const std::string& block, const folio::model::BlockList& blocks, bool typed);
  void scan(const crdt::Document& doc, const folio::model::Model& model,
            const folio::model::BlockList& blocks);
  // The positions of the candidates still listed, in order (others leave the candidates).
  std::vector<size_t> listed_candidates(const folio::model::BlockList& blocks);
  std::optional<size_t> first_candidate(const folio::model::BlockList& blocks);

  bool valid_ = false;
  const void* owner_ = nullptr;  // the document's derived-data slot: its identity
  InstructionMatcher matcher_{""};
  folio::model::Model::RegionObjs body_;
  uint64_t revision_ = 0;
  size_t applied_ = 0;  // changes applied at the previous find
  bool had_pending_ = false;
  // Ids of the paragraphs addressed to the agent; their positions come from the listing,
  // so blocks moving, arriving or leaving never call for a search of every block.
  std::set<std::string> candidates_;
  // Candidates that became so at this find by an edit of a paragraph already there.
  std::set<std::string> typed_into_;
  size_t full_scans_ = 0;
};

}  // namespace vorn_agent
