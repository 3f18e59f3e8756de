#include "host/crdt/document.h"

namespace crdt {
namespace {
Error not_implemented() { return Error("not implemented"); }
}  // namespace

class Document::Impl {
 public:
  ActorId actor = ActorId::random();
};

BytesKind bytes_kind(std::string_view) { return BytesKind::kUnknown; }

Document::Document() : impl_(std::make_unique<Impl>()) {}
Document::~Document() = default;
Document::Document(const Document& other) : impl_(std::make_unique<Impl>(*other.impl_)) {}
Document& Document::operator=(const Document& other) {
  if (this != &other) impl_ = std::make_unique<Impl>(*other.impl_);
  return *this;
}
Document::Document(Document&& other) noexcept = default;
Document& Document::operator=(Document&& other) noexcept = default;

Result<Document> Document::load(std::string_view) { return not_implemented(); }
const ActorId& Document::actor() const { return impl_->actor; }
Status Document::set_actor(ActorId actor) {
  impl_->actor = std::move(actor);
  return {};
}
std::optional<ObjType> Document::object_type(const ObjId& obj) const {
  if (obj.is_root()) return ObjType::kMap;
  return std::nullopt;
}
std::optional<Value> Document::get(const ObjId&, std::string_view) const { return std::nullopt; }
std::optional<Value> Document::get(const ObjId&, size_t) const { return std::nullopt; }
std::vector<Value> Document::get_all(const ObjId&, std::string_view) const { return {}; }
std::vector<Value> Document::get_all(const ObjId&, size_t) const { return {}; }
std::vector<std::string> Document::keys(const ObjId&) const { return {}; }
size_t Document::length(const ObjId&) const { return 0; }
std::string Document::text(const ObjId&) const { return {}; }
std::vector<Value> Document::list_values(const ObjId&) const { return {}; }
std::vector<Mark> Document::marks(const ObjId&) const { return {}; }
std::vector<Mark> Document::marks_in(const ObjId&, size_t, size_t) const { return {}; }
std::vector<ElemId> Document::element_ids(const ObjId&) const { return {}; }
std::optional<ElemId> Document::element_id_at(const ObjId&, size_t) const { return std::nullopt; }
std::optional<size_t> Document::index_of(const ObjId&, const ElemId&) const { return std::nullopt; }
Status Document::put(const ObjId&, std::string_view, ScalarValue) { return not_implemented(); }
Status Document::put(const ObjId&, size_t, ScalarValue) { return not_implemented(); }
Result<ObjId> Document::put_object(const ObjId&, std::string_view, ObjType) {
  return not_implemented();
}
Result<ObjId> Document::put_object(const ObjId&, size_t, ObjType) { return not_implemented(); }
Status Document::insert(const ObjId&, size_t, ScalarValue) { return not_implemented(); }
Result<ObjId> Document::insert_object(const ObjId&, size_t, ObjType) { return not_implemented(); }
Status Document::delete_key(const ObjId&, std::string_view) { return not_implemented(); }
Status Document::delete_index(const ObjId&, size_t) { return not_implemented(); }
Status Document::splice_list(const ObjId&, size_t, size_t, const std::vector<ScalarValue>&) {
  return not_implemented();
}
Status Document::splice_text(const ObjId&, size_t, size_t, std::string_view) {
  return not_implemented();
}
Status Document::mark(const ObjId&, size_t, size_t, std::string_view, ScalarValue, Expand) {
  return not_implemented();
}
Status Document::unmark(const ObjId&, size_t, size_t, std::string_view, Expand) {
  return not_implemented();
}
bool Document::has_pending() const { return false; }
size_t Document::pending_ops() const { return 0; }
std::optional<ChangeHash> Document::commit(int64_t, std::optional<std::string>) {
  return std::nullopt;
}
size_t Document::rollback() { return 0; }
std::vector<TextRange> Document::pending_text_ranges(const ObjId&) const { return {}; }
std::vector<TextRange> Document::inserted_text_ranges(const ObjId&,
                                                      const std::vector<ChangeHash>&) const {
  return {};
}
std::vector<ChangeHash> Document::heads() const { return {}; }
std::vector<Change> Document::get_changes(const std::vector<ChangeHash>&) const { return {}; }
std::optional<Change> Document::get_change_by_hash(const ChangeHash&) const { return std::nullopt; }
std::vector<ChangeHash> Document::get_missing_deps(const std::vector<ChangeHash>&) const {
  return {};
}
size_t Document::change_count() const { return 0; }
size_t Document::queued_count() const { return 0; }
std::string Document::save() { return {}; }
std::string Document::save_incremental() { return {}; }
void Document::reset_save_point() {}
std::string Document::save_after(const std::vector<ChangeHash>&) const { return {}; }
Result<size_t> Document::apply_incremental(std::string_view) { return not_implemented(); }
Result<bool> Document::would_apply(std::string_view) const { return not_implemented(); }
Status Document::merge(const Document&) { return not_implemented(); }
Document Document::fork() {
  Document d(*this);
  d.impl_->actor = ActorId::random();
  return d;
}
std::string Document::debug_dump() const { return {}; }
bool same_state(const Document& a, const Document& b) {
  return a.heads() == b.heads() && a.debug_dump() == b.debug_dump();
}

}  // namespace crdt
