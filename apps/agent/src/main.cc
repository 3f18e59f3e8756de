#include <string>
#include <vector>

#include "apps/agent/src/run_agent.h"

int main(int argc, char** argv) {
  return vorn_agent::run_agent(std::vector<std::string>(argv, argv + argc), vorn::process_env());
}
