// The broker's catalogue as the agent last fetched it; catalogue_refresh.h fills it.
#pragma once

#include <optional>
#include <vector>

#include "apps/agent/src/catalogue/catalogue.h"
#include "host/common/clock.h"

namespace vorn_agent {

struct BrokerCatalogue {
  std::vector<PublishedRecord> records;  // those that read, in published order
  std::optional<vorn::Clock::Instant> last_refresh;
};

}  // namespace vorn_agent
