#include <malloc.h>

#include <string>
#include <vector>

#include "apps/agent/src/run_agent.h"

int main(int argc, char** argv) {
#ifdef M_MMAP_THRESHOLD
  // Large passing buffers (a document's bytes, a block listing being regrown) then live in
  // their own mappings and go back to the system when freed. glibc otherwise raises the
  // threshold after the first such free and keeps later ones in the heap: with a large
  // document that is ~2 MB more resident at the agent's peak, at no cost in latency.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
  return vorn_agent::run_agent(std::vector<std::string>(argv, argv + argc), vorn::process_env());
}
