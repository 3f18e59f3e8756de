/*
 * Turns an action into a short phrase by testing the variant's alternatives in turn, and tells
 * from a fixed list which actions leave block text alone.
 */
#include "apps/word-processor/src/describe.h"

#include "host/common/utf8.h"

namespace word_processor {

std::string describe_action(const WordProcessorAction& action) {
  if (auto* a = std::get_if<SpliceText>(&action)) {
    return "splice text (+" + std::to_string(vorn::utf8::char_count(a->ins)) + " -" +
           std::to_string(a->del) + ")";
  }
  if (auto* a = std::get_if<SetParagraphStyle>(&action)) return "set style " + a->kind;
  if (auto* a = std::get_if<InsertTable>(&action)) {
    return "insert table " + std::to_string(a->rows) + "x" + std::to_string(a->cols);
  }
  if (std::holds_alternative<InsertParagraph>(action)) return "insert paragraph";
  if (auto* a = std::get_if<RemoveBlocks>(&action)) {
    return "remove " + std::to_string(a->blocks.size()) + " block(s)";
  }
  return std::string(variant_name(action));
}

bool inserts_no_text(const WordProcessorAction& action) {
  // An action not listed here yields false, so a new alternative counts as one that may add text
  // until it is added to this list.
  return std::holds_alternative<RemoveBlocks>(action) ||
         std::holds_alternative<SetParagraphStyle>(action) ||
         std::holds_alternative<ApplyNamedStyle>(action) ||
         std::holds_alternative<SetBlockAttr>(action) || std::holds_alternative<SetMark>(action) ||
         std::holds_alternative<SetPageMargins>(action) ||
         std::holds_alternative<SetStyleProperty>(action) ||
         std::holds_alternative<SetImageCrop>(action) ||
         std::holds_alternative<SetImageSize>(action) ||
         std::holds_alternative<SetImagePlacement>(action) ||
         std::holds_alternative<InsertTable>(action);
}

}  // namespace word_processor
