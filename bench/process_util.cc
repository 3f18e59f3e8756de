/*
 * Runs other programs as child processes, watches them from outside and ends them. Apart from
 * signals, nothing here talks to a child directly: callers learn that it is up by polling its
 * output file, its socket path or /proc. CPU time and memory also come from /proc, so they must be
 * read before the process is stopped and reaped. Failures that leave a benchmark without a figure
 * end it through die.
 */
#include "bench/process_util.h"

#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace bench {

void die(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
  std::exit(1);
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

pid_t spawn(const std::vector<std::string>& args, const std::string& out_path,
            const std::vector<std::string>& env) {
  // Text still buffered at the fork would be copied into the child and could be written twice.
  std::fflush(stdout);
  pid_t pid = ::fork();
  if (pid < 0) die("fork");
  if (pid == 0) {
    FILE* out = std::freopen(out_path.c_str(), "w", stdout);
    if (!out || !std::freopen(out_path.c_str(), "a", stderr)) _exit(127);
    // putenv keeps the pointer, not a copy; env stays alive until execvp replaces the process
    // image.
    for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    // Reached only when execvp fails. The parent already holds a valid pid, so the failure shows
    // up later, in whatever waits for the program.
    _exit(127);
  }
  return pid;
}

void stop(pid_t pid, int signal) {
  ::kill(pid, signal);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void wait_for_text(const std::string& path, const std::string& text, const char* what) {
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (slurp(path).find(text) == std::string::npos) {
    if (Clock::now() > deadline) die(std::string(what) + " did not start: " + slurp(path));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

double cpu_seconds(pid_t pid) {
  std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  // The name in parentheses may itself hold spaces or ')', hence the search from the end. In "42
  // (a b) S 1" close is 7, and close + 2 resumes at S, which is field 3. Fields 14 and 15 are
  // clock ticks: 250 + 50 at 100 a second make 3 s.
  auto close = stat.rfind(')');
  if (close == std::string::npos) die("read /proc stat");
  std::istringstream fields(stat.substr(close + 2));
  std::string f;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stoull(f);
    if (i == 15) stime = std::stoull(f);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

long status_kb(pid_t pid, const std::string& key) {
  std::istringstream status(slurp("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  }
  return -1;
}

std::vector<std::string> wrapper_words(const char* name) {
  std::vector<std::string> words;
  const char* value = std::getenv(name);
  std::istringstream in(value ? value : "");
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

pid_t child_named(pid_t parent, const std::string& comm) {
  const std::string tid = std::to_string(parent);
  for (int tries = 0; tries < 1000; ++tries) {
    std::istringstream children(slurp("/proc/" + tid + "/task/" + tid + "/children"));
    for (pid_t child = 0; children >> child;) {
      // The kernel ends comm with a newline and cuts it to 15 characters, so `comm` must be given
      // in that form. A forked child keeps its parent's name until it execs, so early tries can
      // miss it.
      if (slurp("/proc/" + std::to_string(child) + "/comm") == comm + "\n") return child;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  die("no process " + comm + " started under " + tid);
}

Wrapped spawn_wrapped(const char* wrapper_env, const std::string& comm,
                      const std::vector<std::string>& args, const std::string& out_path) {
  std::vector<std::string> words = wrapper_words(wrapper_env);
  if (words.empty()) return {spawn(args, out_path)};
  words.insert(words.end(), args.begin(), args.end());
  const bool in_process = words.front().ends_with("valgrind");
  const pid_t wrapper = spawn(words, out_path);
  // Valgrind runs the program in its own process rather than as a child.
  if (in_process) return {wrapper, 0};
  return {child_named(wrapper, comm), wrapper};
}

void stop(const Wrapped& process) {
  stop(process.pid);
  // Signal 0 delivers nothing, so this only waits for the wrapper to exit by itself once its
  // program has gone.
  if (process.wrapper) stop(process.wrapper, 0);
}

pid_t start_broker(const std::string& broker_bin, const std::string& socket,
                   const std::string& out_path) {
  const pid_t broker = spawn({broker_bin, "--socket", socket}, out_path);
  for (int i = 0; i < 100; ++i) {
    struct stat st;
    if (::stat(socket.c_str(), &st) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return broker;
}

std::string make_temp_dir(const std::string& name) {
  std::string pattern = "/tmp/" + name + ".XXXXXX";
  // mkdtemp replaces the X's in place, so pattern becomes the directory's real name.
  if (!::mkdtemp(pattern.data())) die("mkdtemp");
  return pattern;
}

void remove_dir(const std::string& dir) {
  const std::string cleanup = "rm -rf " + dir;
  (void)std::system(cleanup.c_str());
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  // Adding 0.5 before truncating rounds to the nearest index: for 10 values and p = 0.95, 0.95 * 9
  // + 0.5 = 9.05 selects index 9, the largest.
  size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

}  // namespace bench
