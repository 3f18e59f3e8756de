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

// The nearest-rank percentile p (0..1) of a non-empty sample.
double percentile(std::vector<double> v, double p);

}  // namespace bench
