#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <string>

#include "core/owned_thread.h"

namespace callbacks {

// Runs the short jobs that UI callbacks start (a server request, a database lookup) each on a
// thread of its own, so the UI thread never waits for them. Owns every thread it started:
// finished ones are joined when the next job starts, the rest when the runner is destroyed. Safe
// to use from any thread.
class JobRunner {
 public:
  using Job = std::function<void(std::stop_token)>;

  JobRunner() = default;
  ~JobRunner();
  JobRunner(const JobRunner&) = delete;
  JobRunner& operator=(const JobRunner&) = delete;

  // Starts `job` now; `name` appears in the warning when it outlives the shutdown deadline.
  void start(std::string name, Job job);

  // Asks every job to stop and joins them, waiting up to `deadline` for each. Jobs started
  // afterwards are refused.
  void stop_all(std::chrono::milliseconds deadline = std::chrono::milliseconds(1000));

  // Jobs still running (finished ones not yet joined count too).
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::list<core::OwnedThread> threads_;
  bool stopped_ = false;
};

}  // namespace callbacks
