/*
 * Renders a document as plain text or as one JSON object, drawing on the folio body, the version
 * history and the recorded runs. Both renderers open the folio schema first, so a document without
 * one ends in an error before history or runs are read. The JSON form adds the list of blocks and
 * keeps actors as hex where a script may need to match them, while the text form prints readable
 * labels. The document is taken as const throughout.
 */
#include "tools/room/dump.h"

#include <ctime>
#include <nlohmann/json.hpp>

#include "host/folio/codecs/markdown.h"
#include "host/folio/history.h"
#include "host/folio/model.h"
#include "host/ui/history_source.h"

namespace vorn_room {
namespace {

using nlohmann::ordered_json;
using vorn_ui::history_source::runs::RunRecord;

// The author's name when the actor bytes are printable text, else the hex.
std::string author_name(const std::string& hex) {
  auto actor = crdt::ActorId::from_hex(hex);
  if (!actor) return hex;
  // One control byte is enough to fall back to the hex, while bytes from 0x80 up pass, so UTF-8
  // names stay readable. 416e6e gives Ann; 0141 begins with the control byte 0x01 and is returned
  // as 0141.
  for (unsigned char c : actor->bytes()) {
    if (c < 0x20 || c == 0x7f) return hex;
  }
  return actor->bytes();
}

ordered_json attrs_json(const folio::model::Attrs& attrs) {
  ordered_json out = ordered_json::object();
  for (const auto& [key, value] : attrs.entries()) {
    // The visitor assigns the held alternative itself, so a value keeps its own JSON type instead
    // of becoming text. key is captured by an explicit initializer because C++17 does not let a
    // lambda capture a structured binding directly.
    std::visit([&, &key = key](const auto& v) { out[key] = v; }, value);
  }
  return out;
}

// Every block of the document in order: what a script needs to name one.
vorn::Result<ordered_json> blocks_json(const crdt::Document& doc) {
  VORN_ASSIGN_OR_RETURN(auto model,
                        folio::model::open(doc).context("the document has no folio schema"));
  VORN_ASSIGN_OR_RETURN(auto blocks, folio::model::materialize(doc, model));
  ordered_json out = ordered_json::array();
  for (const folio::model::Block& b : blocks) {
    out.push_back(
        {{"id", b.id}, {"kind", b.kind}, {"text", b.text}, {"attrs", attrs_json(b.attrs)}});
  }
  return out;
}

vorn::Result<std::string> body_markdown(const crdt::Document& doc) {
  VORN_ASSIGN_OR_RETURN(auto model,
                        folio::model::open(doc).context("the document has no folio schema"));
  return folio::codecs::markdown::MarkdownCodec::render_region(doc, model);
}

}  // namespace

std::string format_time(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  char buf[32];
  // The number itself is the fallback when the year does not fit in tm or the text does not fit in
  // buf. 0 gives 1970-01-01T00:00:00Z, and 86400 gives the same time on the 2nd.
  if (gmtime_r(&t, &tm) == nullptr ||
      std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm) == 0) {
    return std::to_string(seconds);
  }
  return buf;
}

vorn::Result<std::string> dump_text(const crdt::Document& doc) {
  VORN_ASSIGN_OR_RETURN(auto markdown, body_markdown(doc));
  std::string out = markdown + "\nHistory:\n";
  for (const folio::history::Version& v : folio::history::versions(doc)) {
    out += author_name(v.author) + " " + format_time(v.time) + " " + v.message.value_or("-") + "\n";
  }
  out += "\nRuns:\n";
  for (const RunRecord& r : vorn_ui::history_source::runs::read_runs(doc)) {
    out += "- " + r.details.instruction + " (assigned by " +
           (r.details.assigned_by ? author_name(*r.details.assigned_by) : "nobody") +
           "): " + r.details.summary + "\n";
    for (const auto& s : r.steps) {
      out += "  - " + s.app_id + " / " + s.resource_label + ": " + s.description + " [" +
             s.entry_id + "]\n";
    }
  }
  return out;
}

vorn::Result<std::string> dump_json(const crdt::Document& doc) {
  VORN_ASSIGN_OR_RETURN(auto markdown, body_markdown(doc));
  VORN_ASSIGN_OR_RETURN(auto blocks, blocks_json(doc));
  ordered_json out;
  out["markdown"] = markdown;
  out["blocks"] = std::move(blocks);
  out["history"] = ordered_json::array();
  for (const folio::history::Version& v : folio::history::versions(doc)) {
    ordered_json entry;
    entry["hash"] = v.hash;
    entry["author"] = author_name(v.author);
    entry["author_hex"] = v.author;
    entry["time"] = v.time;
    // null keeps a version without a message apart from one whose message is empty; the text form
    // prints "-" for the first.
    entry["message"] = v.message ? ordered_json(*v.message) : ordered_json(nullptr);
    out["history"].push_back(std::move(entry));
  }
  out["runs"] = ordered_json::array();
  for (const RunRecord& r : vorn_ui::history_source::runs::read_runs(doc)) {
    ordered_json run;
    run["instruction"] = r.details.instruction;
    run["actor"] = r.details.actor_hex;
    run["assigned_by"] =
        r.details.assigned_by ? ordered_json(*r.details.assigned_by) : ordered_json(nullptr);
    run["title"] = r.details.title;
    run["summary"] = r.details.summary;
    run["steps"] = ordered_json::array();
    for (const auto& s : r.steps) {
      // nlohmann turns a braced list of string-keyed pairs into an object, and ordered_json keeps
      // its members in the order written here.
      run["steps"].push_back({{"app", s.app_id},
                              {"resource", s.resource_label},
                              {"description", s.description},
                              {"entry", s.entry_id}});
    }
    out["runs"].push_back(std::move(run));
  }
  // Replace invalid UTF-8 rather than throw: stored texts come from peers.
  return out.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace vorn_room
