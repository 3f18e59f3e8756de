// Reverting changes of a word-processor document: the edits that take back what a set
// of committed changes did (an agent run's, say) while keeping everything written since.
//
// The revert is computed from the changes' ops against the document as it is now:
//   - characters the changes inserted are removed where they still are; characters they
//     deleted are put back at their place among the characters around them, with the
//     marks that cover that place (the changes' own marks left out);
//   - blocks they inserted are removed, unless someone has since written characters into
//     them: then only the changes' characters go and the block stays;
//   - blocks they removed come back at their place in the order;
//   - attributes, kinds, settings, style properties and marks they set get their earlier
//     value back where they still hold the changes' value; where someone has changed the
//     value since, it is left alone and reported;
//   - records they created (styles, comments, tracked changes, notes) are tombstoned.
// Run records (the root "runs" list) and stored blobs are history and content-addressed
// storage, not content, and root keys outside the schema belong to whoever wrote them
// (an agent's run journal): none of them is ever touched. `keep_block` names a block that is left
// exactly as it is, existence included (the instruction paragraph that started a run).
//
// The revert is staged in the document's open transaction as one set of writes, which
// the caller commits (history.h). Reverting the revert's own change restores what it
// took back, so an undo can itself be undone.
//
// Errors: the open transaction is not empty, or a change is not in the document's
// history ("the document does not hold change {hex}"). Nothing is staged then; a write
// the store refuses midway rolls back every write staged here.
//
// Cost: one pass over the changes' ops, plus one read of every text and list they
// touched (its tombstones included) and one pass over the change headers per change.
// Not thread-safe; borrows the document for the call.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "host/common/error.h"
#include "host/crdt/document.h"

namespace folio::revert {

struct RevertOptions {
  // A block to leave exactly as it is.
  std::optional<std::string> keep_block;
};

// A value the revert left as it is.
struct Unreverted {
  enum class Reason {
    kChangedSince,   // someone has written another value since
    kNotRestorable,  // the earlier value was an object, which cannot be linked back
  };
  enum class Where { kBlock, kSetting, kStyle, kOther };
  Reason reason = Reason::kChangedSince;
  Where where = Where::kOther;
  std::string block;  // the block it belongs to (kBlock)
  std::string key;    // the attribute, setting or property name
  bool operator==(const Unreverted&) const = default;
};

struct RevertResult {
  size_t ops = 0;  // writes staged
  std::vector<Unreverted> unreverted;
};

// Stages the revert of `changes` (hashes of committed changes, any order).
vorn::Result<RevertResult> stage_revert(crdt::Document& doc,
                                        const std::vector<crdt::ChangeHash>& changes,
                                        const RevertOptions& options = {});

// A short phrase naming what was left: "the width of a block", "the setting
// page_margin_top", "the bold of a style", "the value toc".
std::string describe(const Unreverted& item);

}  // namespace folio::revert
