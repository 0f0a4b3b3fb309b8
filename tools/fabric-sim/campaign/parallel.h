// Runs independent jobs (one board each) on several threads. Each worker owns
// the board of the job it runs, so nothing is shared but the job counter;
// results go to the job's own slot, so the output is in input order whatever
// the number of workers.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace fabric_sim {

// The worker count `--jobs 0` (the default) stands for: every core.
unsigned default_jobs();

// The part of the jobs `--shard I/N` names: jobs [begin, end) of `total`,
// the I-th (1-based) of N ranges that differ by at most one job in size.
struct Shard {
  unsigned index = 1;
  unsigned count = 1;
  size_t begin(size_t total) const;
  size_t end(size_t total) const;
};

// A progress line on a terminal: "done/total, rate, time left", rewritten in
// place at most a few times a second. Prints nothing when `out` is null.
class Progress {
 public:
  Progress(std::ostream* out, std::string what, size_t total);
  ~Progress();
  void advance();  // one job done; thread-safe
 private:
  struct State;
  State* state_;
};

// Calls job(i) for every i in [0, count), on up to `jobs` threads (0: every
// core). An exception thrown by a job is rethrown here, the first one in
// input order, after every worker has stopped.
void parallel_for(size_t count, unsigned jobs, const std::function<void(size_t)>& job, Progress* progress = nullptr);

// parallel_for collecting one result per job, in input order.
template <class T>
std::vector<T> parallel_map(size_t count, unsigned jobs, const std::function<T(size_t)>& job,
                            Progress* progress = nullptr) {
  std::vector<T> results(count);
  parallel_for(
      count, jobs, [&](size_t i) { results[i] = job(i); }, progress);
  return results;
}

// True when the stream is the process's standard error and that is a terminal.
bool is_terminal_stderr(const std::ostream& out);

}  // namespace fabric_sim
