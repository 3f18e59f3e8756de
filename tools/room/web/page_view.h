// What the room page shows of the word-processor document, and what changed since the
// page was last told.
//
// The page is a list of items in document order: one item per Body block, except that
// the cells of one table ("cell" blocks sharing the "table" attribute) form one item,
// placed where the table's first cell is. Every item is a JSON object that the page
// turns into elements with text nodes only:
//   block  {"id", "kind", "text", "attrs": {...}, "marks": [[start, end, name, value]]}
//   table  {"id": "table:{table}", "kind": "table", "cells": [block, ...]}
// Offsets count Unicode scalar values, as the document model does.
//
// PageView does no I/O. render() reads the document and returns the difference from
// the previous render as one "blocks" message:
//   {"remove": [item id], "insert": [{"after": item id | null, "item": item}],
//    "replace": [item]}
// applied in that order (an insert's "after" is already on the page); a difference
// that reorders surviving items comes as {"reset": [item, ...]} instead. Only items
// whose blocks changed are read again: blocks by comparing them with the last render,
// marks by the objects the store reports written since. Single-threaded.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/common/error.h"
#include "host/crdt/document.h"
#include "host/folio/model.h"

namespace vorn_room::web {

class PageView {
 public:
  // The changes since the last render as a "blocks" message; nullopt when the page
  // already shows this state. The first render is a reset.
  vorn::Result<std::optional<std::string>> render(const crdt::Document& doc,
                                                  folio::model::Model& model);

  // Every item of the last render, in order, as a JSON array text.
  std::string items_json() const;
  size_t item_count() const { return order_.size(); }

 private:
  struct Item {
    std::string json;
    std::vector<std::string> blocks;  // the block ids it shows
  };

  // Block ids whose marks or text the store reports written since the last render;
  // nullopt when too many to name.
  std::optional<std::vector<std::string>> written_blocks(const crdt::Document& doc,
                                                         const folio::model::Model& model) const;

  bool rendered_ = false;
  size_t applied_ = 0;     // the document's change count at the last render
  uint64_t revision_ = 0;  // and its revision
  folio::model::BlockList blocks_;
  std::vector<std::string> order_;  // item ids
  std::unordered_map<std::string, Item> items_;
};

}  // namespace vorn_room::web
