/*
 * Keeps a mutex-guarded list of job threads, which start() prunes and stop_all() empties for good.
 */
#include "callbacks/job_runner.h"

#include <utility>

namespace callbacks {

JobRunner::~JobRunner() {
  stop_all();
}

void JobRunner::start(std::string name, Job job) {
  std::list<core::OwnedThread> finished;
  {
    std::lock_guard lock(mutex_);
    // After stop_all() the job is dropped silently; the caller gets no sign of it.
    if (stopped_) return;
    for (auto it = threads_.begin(); it != threads_.end();) {
      // Fetched first, because splicing moves the node into the other list.
      auto next = std::next(it);
      if (!it->running()) finished.splice(finished.end(), threads_, it);
      it = next;
    }
    threads_.emplace_back(std::move(name), std::move(job));
  }
  // `finished` joins its threads here, outside the lock; each has already returned.
}

void JobRunner::stop_all(std::chrono::milliseconds deadline) {
  std::list<core::OwnedThread> threads;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    threads.swap(threads_);
  }
  // All are asked before the first join, so the jobs wind down side by side.
  for (auto& thread : threads) thread.request_stop();
  for (auto& thread : threads) thread.stop(deadline);
}

std::size_t JobRunner::size() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

}  // namespace callbacks
