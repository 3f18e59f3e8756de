/*
 * Fetches the broker's published actions page by page and replaces the session's catalogue only
 * when the final page is in. Pages gather in a local list, so a missing answer, a refusal or an
 * overlong catalogue leaves the stored records and refresh time as they were. Those three outcomes
 * are logged and returned as success; errors come from sending or waiting.
 */
#include "apps/agent/src/room/catalogue_refresh.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apps/agent/src/room/await_message.h"
#include "host/actions/record_json.h"
#include "host/common/log.h"

namespace vorn_agent {
namespace {

constexpr const char* kTarget = "vorn_agent::session";

// The published action with its record read, or nullopt (logged) when it does not read.
std::optional<PublishedRecord> read_logged(const vorn_wire::PublishedAction& action) {
  auto fail = [&](const std::string& error) {
    vorn::log::warn(
        kTarget, "left out a published action whose record does not read",
        {{"resource", action.resource_id}, {"action", action.action_key}, {"error", error}});
    return std::nullopt;
  };
  // The last argument turns exceptions off, so malformed text comes back as a discarded value and
  // costs only this one action.
  auto json = vorn_actions::Json::parse(action.record_json, nullptr, false);
  if (json.is_discarded()) return fail("the record is not JSON");
  auto record = vorn_actions::door::record_from_json(json);
  if (!record.ok()) return fail(record.error().chain());
  return PublishedRecord{action.provider_key, action.app, std::move(*record)};
}

// The answer to catalogue request `seq`, or nullopt after the page wait.
vorn::Result<std::optional<vorn_wire::CatalogueAnswer>> request_page(
    RoomSession& session, const std::optional<std::string>& cursor) {
  // The number ties an answer to this request; the predicate below passes over an answer that
  // carries a different one.
  const uint64_t seq = session.link.next_request_seq();
  VORN_TRY(session.link.wire.send(vorn_wire::CatalogueRequest{seq, cursor}));
  return await_message<vorn_wire::CatalogueAnswer>(
      session.link, session.replicas, kCataloguePageWait,
      [seq](const vorn_wire::CatalogueAnswer& answer) { return answer.seq == seq; });
}

}  // namespace

bool catalogue_refresh_due(const BrokerCatalogue& catalogue, vorn::Clock::Instant now) {
  // A catalogue that was never fetched is due at once, and stays due after a failed attempt
  // because only a complete fetch sets the time.
  if (!catalogue.last_refresh) return true;
  return now - *catalogue.last_refresh >= kCatalogueRefreshInterval;
}

vorn::Status refresh_broker_catalogue(RoomSession& session, CatalogueLimits limits) {
  std::vector<PublishedRecord> gathered;
  std::optional<std::string> cursor;
  size_t received = 0;
  // Restarted rounds count towards the page limit too, so a host that keeps asking for a restart
  // cannot hold the loop forever.
  for (size_t pages = 0; pages < limits.pages; ++pages) {
    VORN_ASSIGN_OR_RETURN(auto answer, request_page(session, cursor));
    if (!answer) {
      vorn::log::warn(kTarget, "the action host did not answer the catalogue request");
      return {};
    }
    if (const auto* refusal = std::get_if<vorn_wire::CatalogueRefusal>(&answer->answer)) {
      vorn::log::warn(kTarget, "the action host refused the catalogue",
                      {{"error", refusal->error}});
      return {};
    }
    auto& page = std::get<vorn_wire::CataloguePage>(answer->answer);
    // A restart voids the pages gathered so far; with the cursor cleared, the next request is sent
    // without one, like the first.
    if (page.restart) {
      gathered.clear();
      cursor.reset();
      received = 0;
      continue;
    }
    // Actions are counted before their records are read, so unreadable ones use up the limit as
    // well. With a limit of 100 and pages of 60, the second page brings the count to 120 and the
    // loop ends with nothing stored.
    received += page.actions.size();
    if (received > limits.actions) break;
    for (const auto& action : page.actions) {
      if (auto record = read_logged(action)) gathered.push_back(std::move(*record));
    }
    // A page without a cursor gives no place to continue from, so it is taken as the last.
    if (page.last_page || !page.cursor) {
      session.catalogue.records = std::move(gathered);
      session.catalogue.last_refresh = session.link.wire.now();
      vorn::log::debug(kTarget, "fetched the action catalogue",
                       {{"actions", std::to_string(session.catalogue.records.size())}});
      return {};
    }
    cursor = std::move(page.cursor);
  }
  vorn::log::warn(
      kTarget, "the action host's catalogue is too long to take; kept the last one",
      {{"pages", std::to_string(limits.pages)}, {"actions", std::to_string(limits.actions)}});
  return {};
}

}  // namespace vorn_agent
