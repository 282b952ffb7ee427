#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "core/owned_thread.h"

namespace callbacks {

// The threads that handlers start for one job each (a system update, a reboot request, waiting for
// the fingerprint worker's answer). Each runs to its own end; finished ones are joined when the
// next job starts, and whatever still runs is stopped and joined when the set goes away, so no job
// thread outlives the objects it uses. Shared by the handlers that start jobs.
class JobThreads {
 public:
  JobThreads() = default;
  JobThreads(const JobThreads&) = delete;
  JobThreads& operator=(const JobThreads&) = delete;
  ~JobThreads();

  void start(std::string name, core::OwnedThread::Body body);

  // Threads started and not yet joined (finished ones included until the next start).
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::list<core::OwnedThread> threads_;
};

using SharedJobThreads = std::shared_ptr<JobThreads>;

}  // namespace callbacks
