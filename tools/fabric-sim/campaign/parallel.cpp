/*
 * Hands out job numbers from one atomic counter to a set of workers, keeps each job's exception in
 * its own slot and rethrows the lowest-numbered one after all workers have finished. Workers
 * report finished jobs to the progress line, which one thread at a time redraws while the others
 * skip it rather than wait. Shards cut the same job numbers into ranges that meet end to end.
 */
#include "fabric-sim/campaign/parallel.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <mutex>
#include <thread>

namespace fabric_sim {

unsigned default_jobs() { return std::max(1u, std::thread::hardware_concurrency()); }

// Multiplying before dividing spreads the remainder: 10 jobs in 3 shards give [0,3), [3,6) and
// [6,10). index must be at least 1 and count not 0.
size_t Shard::begin(size_t total) const { return total * (index - 1) / count; }
size_t Shard::end(size_t total) const { return total * index / count; }

bool is_terminal_stderr(const std::ostream& out) { return &out == &std::cerr && isatty(STDERR_FILENO) == 1; }

struct Progress::State {
  using Clock = std::chrono::steady_clock;
  std::ostream* out;
  std::string what;
  size_t total;
  std::atomic<size_t> done{0};
  std::mutex mutex;
  Clock::time_point start = Clock::now();
  Clock::time_point last_print{};
  bool printed = false;

  void print(size_t now_done) {
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double rate = seconds > 0 ? now_done / seconds : 0;
    const double left = rate > 0 ? (total - now_done) / rate : 0;
    char line[160];
    std::snprintf(line, sizeof line, "\r%s: %zu/%zu, %.0f/s, %.0f s left   ", what.c_str(), now_done, total, rate,
                  left);
    *out << line << std::flush;
    printed = true;
  }
};

Progress::Progress(std::ostream* out, std::string what, size_t total)
    : state_(out ? new State{out, std::move(what), total} : nullptr) {}

Progress::~Progress() {
  if (state_ == nullptr) return;
  if (state_->printed) *state_->out << "\r" << std::string(state_->what.size() + 48, ' ') << "\r" << std::flush;
  delete state_;
}

void Progress::advance() {
  if (state_ == nullptr) return;
  const size_t done = ++state_->done;
  // A worker that finds the line being drawn goes back to its jobs; its count is already in done,
  // so a later print includes it.
  std::unique_lock<std::mutex> lock(state_->mutex, std::try_to_lock);
  if (!lock.owns_lock()) return;
  const auto now = State::Clock::now();
  if (done != state_->total && now - state_->last_print < std::chrono::milliseconds(250)) return;
  state_->last_print = now;
  state_->print(done);
}

void parallel_for(size_t count, unsigned jobs, const std::function<void(size_t)>& job, Progress* progress) {
  if (jobs == 0) jobs = default_jobs();
  const size_t workers = std::min<size_t>(jobs, count);
  std::atomic<size_t> next{0};
  std::vector<std::exception_ptr> errors(count);
  auto work = [&] {
    for (size_t i = next++; i < count; i = next++) {
      try {
        job(i);
      } catch (...) {
        // Caught here because an exception leaving a thread ends the process. The remaining jobs
        // still run.
        errors[i] = std::current_exception();
      }
      if (progress) progress->advance();
    }
  };
  // With one worker or no jobs, the work runs on the calling thread.
  if (workers <= 1) {
    work();
  } else {
    std::vector<std::thread> threads;
    for (size_t t = 0; t < workers; ++t) threads.emplace_back(work);
    for (std::thread& t : threads) t.join();
  }
  for (const std::exception_ptr& e : errors) {
    if (e) std::rethrow_exception(e);
  }
}

}  // namespace fabric_sim
