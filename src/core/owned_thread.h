#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "core/thread_stop.h"

namespace core {

// A long-lived thread with one owner: it receives a stop token, and the owner ends it with
// `stop()` (request, then join within a deadline). Never detached: the destructor stops and joins,
// so no thread outlives the objects it uses. Waits inside the body must watch the token (see
// `sleep_for`) so a stop ends the thread within about 100 ms; an HTTP request in flight is aborted
// and a command being waited for is ended when they are given the token (commands) or run on this
// thread (requests, through `this_thread_stop_token`).
class OwnedThread {
 public:
  using Body = std::function<void(std::stop_token)>;

  OwnedThread() = default;
  // `name` appears in the warning when the thread misses its deadline. The body may be move-only
  // (it can own the device the thread serves).
  template <typename F>
  OwnedThread(std::string name, F body) : name_(std::move(name)), done_(std::make_shared<Done>()) {
    thread_ = std::jthread([done = done_, body = std::move(body)](std::stop_token stop) mutable {
      {
        // Blocking calls deep inside the body (an HTTP request) see the stop request too.
        ThreadStopScope scope(stop);
        body(stop);
      }
      finish(*done);
    });
  }
  ~OwnedThread();
  OwnedThread(OwnedThread&&) noexcept = default;
  OwnedThread& operator=(OwnedThread&& other) noexcept;
  OwnedThread(const OwnedThread&) = delete;
  OwnedThread& operator=(const OwnedThread&) = delete;

  bool running() const;
  // Waits up to `timeout` for the body to return by itself; true once it has (or never ran).
  bool wait_finished(std::chrono::milliseconds timeout) const;
  bool joinable() const { return thread_.joinable(); }
  void request_stop() { thread_.request_stop(); }
  std::stop_token stop_token() const { return thread_.get_stop_token(); }

  // Requests the stop and waits up to `deadline` for the body to return. Returns true when the
  // thread ended in time (and is joined). A body that misses the deadline is logged and then
  // still joined: nothing is terminated, and nothing is left running behind the owner's back.
  bool stop(std::chrono::milliseconds deadline = std::chrono::milliseconds(1000));

 private:
  struct Done {
    std::mutex mutex;
    std::condition_variable cv;
    bool finished = false;
  };
  static void finish(Done& done);
  std::string name_;
  std::shared_ptr<Done> done_;
  std::jthread thread_;
};

// Sleeps `duration` or until `stop` is requested, whichever comes first. Returns false when
// woken by the stop request.
bool sleep_for(std::stop_token stop, std::chrono::steady_clock::duration duration);

}  // namespace core
