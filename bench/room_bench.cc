// Room broker relay throughput and the idle agent's CPU use, measured on real
// processes:
//  - BM_RoomRelay: 20 participants in one room each send 10,000 small document updates;
//    every update reaches the 19 others. Reports relayed messages per second and the
//    broker's CPU use over the run.
//  - BM_IdleAgent: a joined agent waiting for its document; reports its CPU use.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/wire/codec.h"
#include "host/wire/connection.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using namespace vorn_wire;
namespace fs = std::filesystem;

const std::string kRoom = "8b1c2e9a-0000-4000-8000-000000000001";

// Ties a child process to a scope: the destructor sends SIGTERM and waits for the exit, so
// processes declared later in a block are stopped first.
class Process {
 public:
  explicit Process(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // This is the child's whole environment; nothing is inherited from the benchmark's own.
    std::vector<std::string> env = {"VORN_LOG=warn", "VORN_PROVIDERS=/nonexistent"};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data());
  }
  ~Process() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  // User plus system CPU time so far, in seconds.
  double cpu_seconds() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Starts after the last parenthesis because the program name before it may contain spaces,
    // which would shift the field count.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;  // fields 3..13
    double utime = 0, stime = 0;
    fields >> utime >> stime;
    return (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }

 private:
  pid_t pid_ = -1;
};

// The pid keeps concurrent runs apart. Each benchmark removes the folder at its end, and the next
// call creates it again.
fs::path bench_dir() {
  fs::path dir = fs::temp_directory_path() / ("vorn-room-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

// Checks every 10 ms, 500 times at most, so it returns after about 5 s even if the path has not
// appeared.
void wait_for(const fs::path& path) {
  for (int i = 0; i < 500 && !fs::exists(path); ++i) std::this_thread::sleep_for(10ms);
}

// Queues Hello ahead of Join on a new connection. The caller has to go on servicing it, as the
// pump in BM_RoomRelay does.
Connection join(const std::string& socket, const std::string& id) {
  Connection conn = std::move(*Connection::adopt(std::move(*connect_unix(socket))));
  const Route route{"so.vorn.word-processor", kRoom, std::nullopt};
  conn.queue(encode(Hello{kProtocolVersion, id, "app", route, std::nullopt}));
  conn.queue(encode(Join{route}));
  return conn;
}

void BM_RoomRelay(benchmark::State& state) {
  constexpr int kParticipants = 20;
  constexpr int kUpdates = 10'000;
  const fs::path dir = bench_dir();
  const std::string socket = (dir / "broker.sock").string();
  for (auto _ : state) {
    Process broker({VORN_BROKER_BIN, "--socket", socket});
    wait_for(socket);
    std::vector<Connection> peers;
    for (int i = 0; i < kParticipants; ++i) peers.push_back(join(socket, "p" + std::to_string(i)));
    // Every peer's welcome first, so that all have joined before the updates flow.
    std::vector<uint64_t> frames(kParticipants, 0);
    // One round of I/O for all peers on this single thread: wait for readiness, then flush, read
    // and count complete frames for each peer, whichever of them poll reported.
    auto pump = [&](int timeout_ms) {
      std::vector<pollfd> fds;
      for (auto& p : peers) {
        // POLLOUT is asked for only while output is pending; an idle socket is nearly always
        // writable and would make poll return at once, turning the wait into a busy loop.
        fds.push_back({p.fd(), short(POLLIN | (p.pending_output() ? POLLOUT : 0)), 0});
      }
      ::poll(fds.data(), fds.size(), timeout_ms);
      for (size_t i = 0; i < peers.size(); ++i) {
        (void)peers[i].flush();
        (void)peers[i].read_available(1 << 20);
        // Takes every complete frame already read, since poll reports only bytes still in the
        // socket, not those buffered in the connection.
        while (true) {
          auto f = peers[i].next_frame();
          if (!f.ok() || !*f) break;
          ++frames[i];
        }
      }
    };
    while (*std::min_element(frames.begin(), frames.end()) < 1) pump(100);

    // Encoded once and shared by all 200,000 queue calls, so the timed span does not include
    // encoding each update.
    const auto update =
        std::make_shared<const Bytes>(encode(DocumentUpdate{std::nullopt, Bytes(32, 7)}));
    // Read after all the welcomes, which leaves the broker's startup and the joins out of the CPU
    // figure.
    const double cpu_before = broker.cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    for (auto& p : peers) {
      for (int u = 0; u < kUpdates; ++u) p.queue(update);
    }
    // The welcome is still in the count: 1 + 19 × 10,000 = 190,001 frames for each peer.
    const uint64_t expected = 1 + uint64_t(kParticipants - 1) * kUpdates;
    while (*std::min_element(frames.begin(), frames.end()) < expected) pump(100);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = broker.cpu_seconds() - cpu_before;
    // Counts deliveries rather than sends: 20 × 19 × 10,000 = 3,800,000.
    const double relayed = double(kParticipants) * (kParticipants - 1) * kUpdates;
    state.counters["relayed_msgs_per_s"] = relayed / seconds;
    state.counters["broker_cpu_s"] = cpu;
    // Relative to one core, so a broker busy on several threads could exceed 100.
    state.counters["broker_cpu_pct"] = 100.0 * cpu / seconds;
    state.counters["wall_s"] = seconds;
  }
  fs::remove_all(dir);
}
// The counters are assigned, not summed, so one iteration gives the whole result. Real time is
// used because the broker's work happens in another process.
BENCHMARK(BM_RoomRelay)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IdleAgent(benchmark::State& state) {
  const fs::path dir = bench_dir();
  const std::string socket = (dir / "broker.sock").string();
  for (auto _ : state) {
    Process broker({VORN_BROKER_BIN, "--socket", socket});
    wait_for(socket);
    // Declared after the broker, so it is stopped while the broker is still running.
    Process agent({VORN_AGENT_BIN, "--workspace", kRoom, "--endpoint", socket, "--no-model",
                   "--await-document-ms", "0"});
    // Lets the agent's startup work pass before the baseline is read.
    std::this_thread::sleep_for(500ms);
    const double before = agent.cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    // A long window keeps tick rounding small: at 100 ticks per second, one tick is 0.2% of 5 s.
    std::this_thread::sleep_for(5s);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["agent_cpu_pct"] = 100.0 * (agent.cpu_seconds() - before) / seconds;
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_IdleAgent)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
