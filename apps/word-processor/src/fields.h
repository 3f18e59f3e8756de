// The field table of every record and enum variant of action.h: its JSON name and
// its fields' names and member pointers, in JSON order. Shared by the codec and by
// tests that generate values; not part of the module's contract.
#pragma once

#include <string_view>

#include "apps/word-processor/src/action.h"
#include "host/actions/field_table.h"

namespace word_processor::detail {

using vorn_actions::fields::EmptyWhenMissing;
using vorn_actions::fields::F;

// Declared without a body, so Fields<T> is an incomplete type for any T that has no line in the
// table below, and using its members there fails to compile rather than yielding an empty field
// list.
template <typename T>
struct Fields;  // specialised for every record; `name` only for enum variants

// #T turns the type's spelling into the string passed as its name: VORN_FIELDS(Span, ...) passes
// "Span". Renaming a record in action.h and here therefore changes that string too, while the
// field keys are separate literals that stay as written.
#define VORN_FIELDS(T, ...) VORN_RECORD_FIELDS(T, #T, __VA_ARGS__)

// Each entry pairs a hand-written key with a member pointer. The compiler checks that the member
// exists, but not that the key matches it, so a rename or a copied line needs both halves looked
// at.
VORN_FIELDS(Span, F("block", &Span::block), F("start", &Span::start), F("end", &Span::end));
VORN_FIELDS(MarkSpan, F("start", &MarkSpan::start), F("end", &MarkSpan::end),
            F("name", &MarkSpan::name), F("value", &MarkSpan::value));
VORN_FIELDS(ClipBlock, F("kind", &ClipBlock::kind), F("text", &ClipBlock::text),
            F("marks", &ClipBlock::marks), F("level", &ClipBlock::level),
            F("ordered", &ClipBlock::ordered), F("align", &ClipBlock::align));
VORN_FIELDS(TocTarget, F("heading", &TocTarget::heading), F("level", &TocTarget::level),
            F("text", &TocTarget::text), F("page", &TocTarget::page));
VORN_FIELDS(InsertRow, F("at", &InsertRow::at));
VORN_FIELDS(InsertColumn, F("at", &InsertColumn::at));
VORN_FIELDS(DeleteRow, F("row", &DeleteRow::row));
VORN_FIELDS(DeleteColumn, F("column", &DeleteColumn::column));
// With no fields the variadic part of the macro is empty, so the record's name is all that this
// entry carries.
VORN_FIELDS(Delete);
VORN_FIELDS(SpliceText, F("region", &SpliceText::region), F("block", &SpliceText::block),
            F("at", &SpliceText::at), F("del", &SpliceText::del), F("ins", &SpliceText::ins));
VORN_FIELDS(ReplaceSelection, F("region", &ReplaceSelection::region),
            F("start_block", &ReplaceSelection::start_block), F("start", &ReplaceSelection::start),
            F("end_block", &ReplaceSelection::end_block), F("end", &ReplaceSelection::end),
            F("ins", &ReplaceSelection::ins));
// also_clear is the one entry in the table wrapped in EmptyWhenMissing instead of F. Turning it
// into a plain F, or wrapping another field this way, changes how input without that key is read.
VORN_FIELDS(SetMark, F("region", &SetMark::region), F("spans", &SetMark::spans),
            F("name", &SetMark::name), F("value", &SetMark::value),
            EmptyWhenMissing("also_clear", &SetMark::also_clear));
VORN_FIELDS(SetParagraphStyle, F("region", &SetParagraphStyle::region),
            F("blocks", &SetParagraphStyle::blocks), F("kind", &SetParagraphStyle::kind),
            F("level", &SetParagraphStyle::level), F("ordered", &SetParagraphStyle::ordered));
// Same keys as SetParagraphStyle, with style added between blocks and kind.
VORN_FIELDS(ApplyNamedStyle, F("region", &ApplyNamedStyle::region),
            F("blocks", &ApplyNamedStyle::blocks), F("style", &ApplyNamedStyle::style),
            F("kind", &ApplyNamedStyle::kind), F("level", &ApplyNamedStyle::level),
            F("ordered", &ApplyNamedStyle::ordered));
VORN_FIELDS(SetBlockAttr, F("region", &SetBlockAttr::region), F("blocks", &SetBlockAttr::blocks),
            F("key", &SetBlockAttr::key), F("value", &SetBlockAttr::value));
// The sides run top, right, bottom, left here, but left, top, right, bottom in SetImageCrop. Since
// the order of entries is the JSON order, a line copied from one to the other has to be reordered.
VORN_FIELDS(SetPageMargins, F("top", &SetPageMargins::top), F("right", &SetPageMargins::right),
            F("bottom", &SetPageMargins::bottom), F("left", &SetPageMargins::left));
VORN_FIELDS(SetStyleProperty, F("style", &SetStyleProperty::style),
            F("key", &SetStyleProperty::key), F("value", &SetStyleProperty::value));
VORN_FIELDS(DeleteStyle, F("style", &DeleteStyle::style),
            F("fallback_blocks", &DeleteStyle::fallback_blocks));
VORN_FIELDS(SetImageCrop, F("block", &SetImageCrop::block), F("left", &SetImageCrop::left),
            F("top", &SetImageCrop::top), F("right", &SetImageCrop::right),
            F("bottom", &SetImageCrop::bottom));
VORN_FIELDS(SetImageSize, F("block", &SetImageSize::block), F("width", &SetImageSize::width),
            F("height", &SetImageSize::height));
VORN_FIELDS(SetImagePlacement, F("block", &SetImagePlacement::block),
            F("anchor", &SetImagePlacement::anchor), F("wrap", &SetImagePlacement::wrap),
            F("x", &SetImagePlacement::x), F("y", &SetImagePlacement::y),
            F("page", &SetImagePlacement::page));
VORN_FIELDS(InsertTable, F("after", &InsertTable::after), F("rows", &InsertTable::rows),
            F("cols", &InsertTable::cols));
VORN_FIELDS(EditTable, F("table", &EditTable::table), F("edit", &EditTable::edit));
VORN_FIELDS(InsertImage, F("block", &InsertImage::block), F("at", &InsertImage::at),
            F("bytes", &InsertImage::bytes), F("width", &InsertImage::width),
            F("height", &InsertImage::height));
VORN_FIELDS(InsertPageBreak, F("region", &InsertPageBreak::region),
            F("block", &InsertPageBreak::block), F("at", &InsertPageBreak::at));
VORN_FIELDS(SplitBlock, F("region", &SplitBlock::region), F("block", &SplitBlock::block),
            F("at", &SplitBlock::at), F("kind", &SplitBlock::kind),
            F("ordered", &SplitBlock::ordered));
VORN_FIELDS(InsertField, F("region", &InsertField::region), F("block", &InsertField::block),
            F("at", &InsertField::at), F("field", &InsertField::field));
VORN_FIELDS(GenerateToc, F("entries", &GenerateToc::entries));
// The first five keys, region to end, are the same and in the same order as in ReplaceSelection;
// only the content that follows differs.
VORN_FIELDS(PasteFragment, F("region", &PasteFragment::region),
            F("start_block", &PasteFragment::start_block), F("start", &PasteFragment::start),
            F("end_block", &PasteFragment::end_block), F("end", &PasteFragment::end),
            F("blocks", &PasteFragment::blocks),
            F("adopt_first_style", &PasteFragment::adopt_first_style));
VORN_FIELDS(InsertParagraph, F("after", &InsertParagraph::after),
            F("text", &InsertParagraph::text));
VORN_FIELDS(RemoveBlocks, F("blocks", &RemoveBlocks::blocks));
VORN_FIELDS(ReplaceBody, F("markdown", &ReplaceBody::markdown));
// AcceptChanges, RejectChanges and ResolveComment each have id as their single key, so their
// fields alone cannot tell them apart; the record name has to.
VORN_FIELDS(AcceptChanges, F("id", &AcceptChanges::id));
VORN_FIELDS(RejectChanges, F("id", &RejectChanges::id));
VORN_FIELDS(ResolveComment, F("id", &ResolveComment::id));
VORN_FIELDS(AddComment, F("block", &AddComment::block), F("start", &AddComment::start),
            F("end", &AddComment::end), F("author", &AddComment::author),
            F("date", &AddComment::date), F("text", &AddComment::text));
VORN_FIELDS(ReplyToComment, F("comment", &ReplyToComment::comment),
            F("author", &ReplyToComment::author), F("date", &ReplyToComment::date),
            F("text", &ReplyToComment::text));
// Open, Save and SaveAs likewise share one key, path, and differ by name alone.
VORN_FIELDS(Open, F("path", &Open::path));
VORN_FIELDS(Save, F("path", &Save::path));
VORN_FIELDS(SaveAs, F("path", &SaveAs::path));
// From here to ToggleHistory the records have no fields, so the name alone says which operation is
// meant.
VORN_FIELDS(Find);
VORN_FIELDS(ZoomIn);
VORN_FIELDS(ZoomOut);
VORN_FIELDS(ZoomReset);
VORN_FIELDS(ToggleSpellcheck);
VORN_FIELDS(ToggleMarkup);
VORN_FIELDS(ToggleStyles);
VORN_FIELDS(ToggleRuler);
VORN_FIELDS(ToggleOutline);
VORN_FIELDS(ToggleHistory);
VORN_FIELDS(NavigateTo, F("block", &NavigateTo::block), F("start", &NavigateTo::start),
            F("end", &NavigateTo::end));
// The macro is undefined right after this entry, so a line for a new record has to go above that
// point.
VORN_FIELDS(ShowRevision, F("index", &ShowRevision::index));
#undef VORN_FIELDS

// Hands over the Fields template itself rather than one instance, so the check can be made for
// whichever T is asked about. A type is described by giving it a line in the table above.
template <typename T>
concept Record = vorn_actions::fields::Described<Fields, T>;

// Another template that is only declared: a type gets its name through one of the specialisations
// that follow.
template <typename V>
struct EnumName;
// Unlike in VORN_FIELDS, the name is written out by hand, so renaming the C++ type leaves the
// string as it is until someone edits it.
VORN_ENUM_NAME(TableEdit, "TableEdit");
VORN_ENUM_NAME(WordProcessorAction, "WordProcessorAction");
VORN_ENUM_NAME(WordProcessorOperation, "WordProcessorOperation");

// The string enum and the variants of scalars, named by index.
template <typename T>
struct Indexed;
// The first string is the type's own name and the rest go by position: index 0 is "Body", 1 is
// "Header" and 2 is "Footer". Reordering Region in action.h without the same change here would
// attach the wrong names.
VORN_INDEXED_NAMES(Region, "Region", "Body", "Header", "Footer");
VORN_INDEXED_NAMES(MarkValue, "MarkValue", "Bool", "Int", "Str");
// Float sits before Str, so "Str" is index 3 here but index 2 in MarkValue. An index from one of
// these types must not be looked up in the other.
VORN_INDEXED_NAMES(AttrValue, "AttrValue", "Bool", "Int", "Float", "Str");

// The word-processor types as record_codec.h writes and reads them.
struct Schema : vorn_actions::fields::Schema<Fields, EnumName> {
  // Fields and EnumName reach the base as template arguments, while Indexed is offered as a
  // member. The detail:: qualifier is needed because the alias has the same name as the
  // namespace-level template it refers to.
  template <typename T>
  using Indexed = detail::Indexed<T>;
};

}  // namespace word_processor::detail
