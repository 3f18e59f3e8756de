// What the process-level benchmarks share: starting and stopping the real programs,
// reading their /proc figures, and summarising timings.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// Prints "<program>: <what>" and exits 1: a benchmark that cannot set up has no figure.
[[noreturn]] void die(const std::string& what);

double ms_since(Clock::time_point start);

// Starts args[0] (looked up in PATH when it has no slash) with `env` entries added,
// stdout and stderr to out_path.
pid_t spawn(const std::vector<std::string>& args, const std::string& out_path,
            const std::vector<std::string>& env = {});

// Sends `signal` and reaps the process.
void stop(pid_t pid, int signal = SIGTERM);

std::string slurp(const std::string& path);

// Waits up to 20 s for `text` to appear in the file at `path`; dies naming `what` if not.
void wait_for_text(const std::string& path, const std::string& text, const char* what);

// utime + stime of a process, in seconds.
double cpu_seconds(pid_t pid);

// A "Vm..." line of /proc/PID/status, in kB; -1 when absent.
long status_kb(pid_t pid, const std::string& key);

// The words of environment variable `name` (split at spaces): a command to run a program
// under, e.g. "heaptrack -o FILE"; empty when unset.
std::vector<std::string> wrapper_words(const char* name);

// The child of `parent` whose command name is `comm`, waiting up to 10 s for it.
pid_t child_named(pid_t parent, const std::string& comm);

// A program that may run under a wrapper command: `pid` is the program itself,
// `wrapper` the wrapping command's process (0 without one).
struct Wrapped {
  pid_t pid = 0;
  pid_t wrapper = 0;
};

// Starts `args` as spawn does, under the command environment variable `wrapper_env`
// names (wrapper_words), if set; the program is then found as the wrapper's child whose
// command name is `comm` (under valgrind, the wrapper's own process).
Wrapped spawn_wrapped(const char* wrapper_env, const std::string& comm,
                      const std::vector<std::string>& args, const std::string& out_path);

// Stops the program, then lets its wrapper finish writing what it recorded.
void stop(const Wrapped& process);

// Starts the broker `broker_bin` on `socket`, output to out_path, and waits up to 2 s for
// its socket to appear.
pid_t start_broker(const std::string& broker_bin, const std::string& socket,
                   const std::string& out_path);

// A fresh directory "/tmp/{name}.XXXXXX", and its removal with all it holds.
std::string make_temp_dir(const std::string& name);
void remove_dir(const std::string& dir);

// The nearest-rank percentile p (0..1) of a non-empty sample.
double percentile(std::vector<double> v, double p);

}  // namespace bench
