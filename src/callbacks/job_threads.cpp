#include "callbacks/job_threads.h"

#include <utility>

namespace callbacks {

JobThreads::~JobThreads() {
  std::list<core::OwnedThread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  // Stopping joins each thread; done outside the lock so a job may start another meanwhile.
  for (auto& thread : threads) thread.stop();
}

void JobThreads::start(std::string name, core::OwnedThread::Body body) {
  std::list<core::OwnedThread> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = threads_.begin(); it != threads_.end();) {
      auto next = std::next(it);
      if (!it->running()) finished.splice(finished.end(), threads_, it);
      it = next;
    }
    threads_.emplace_back(std::move(name), std::move(body));
  }
  for (auto& thread : finished) thread.stop();
}

std::size_t JobThreads::size() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

}  // namespace callbacks
