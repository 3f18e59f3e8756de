// Replays every fuzz target's kept inputs through its entry function, without
// libFuzzer: corpus/NAME (each must pass) and crashers/NAME (inputs that once broke
// the target and must not again). A failing input crashes this program or traps, as
// it would the fuzzer; the last "replaying" line names it.
//
//   fuzz_replay FUZZ_DIR [NAME...]
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#define VORN_FUZZ_TARGET(name) extern "C" int vorn_replay_##name(const uint8_t*, size_t);
#include "fuzz_targets.inc"
#undef VORN_FUZZ_TARGET

namespace {

struct Target {
  const char* name;
  int (*entry)(const uint8_t*, size_t);
};

#define VORN_FUZZ_TARGET(name) {#name, vorn_replay_##name},
const Target kTargets[] = {
#include "fuzz_targets.inc"
};
#undef VORN_FUZZ_TARGET

// Runs the files of `dir` in name order; how many there were.
size_t replay(const Target& target, const std::filesystem::path& dir) {
  if (!std::filesystem::is_directory(dir)) return 0;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::cerr << "replaying " << target.name << " " << file.string() << std::endl;
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    target.entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  return files.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: fuzz_replay FUZZ_DIR [NAME...]\n";
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const std::vector<std::string> only(argv + 2, argv + argc);
  int failed = 0;
  for (const Target& target : kTargets) {
    std::string name = target.name;
    name.resize(name.size() - std::string("_fuzz").size());
    if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end()) continue;
    const size_t seeds = replay(target, root / "corpus" / name);
    const size_t crashers = replay(target, root / "crashers" / name);
    std::cout << target.name << ": " << seeds << " corpus inputs, " << crashers << " crashers\n";
    if (seeds == 0) {
      std::cerr << target.name << " has no corpus in " << (root / "corpus" / name) << "\n";
      failed = 1;
    }
  }
  return failed;
}
