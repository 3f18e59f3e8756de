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
#ifdef M_TRIM_THRESHOLD
  // Fixing the mmap threshold also fixes the trim threshold at 128 KB: every instruction
  // then handed the top of the heap back and faulted it in again (some 50 page faults an
  // instruction on a 1,000-block document). What a run frees stays for the next; the
  // peak is unchanged. (A larger M_TOP_PAD saves more faults but costs 0.7 MB at the
  // peak.)
  mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
#endif
  return vorn_agent::run_agent(std::vector<std::string>(argv, argv + argc), vorn::process_env());
}
