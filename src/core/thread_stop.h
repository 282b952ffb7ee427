#pragma once

#include <stop_token>

// The stop token of the owned thread this code runs on, for blocking calls far below the thread's
// body (an HTTP request inside the REST client) that cannot be handed the token by every caller.
namespace core {

// The token of the current thread's owner; a token that never stops on other threads.
std::stop_token this_thread_stop_token();

// Makes `token` the current thread's token while it lives.
class ThreadStopScope {
 public:
  explicit ThreadStopScope(std::stop_token token);
  ~ThreadStopScope();
  ThreadStopScope(const ThreadStopScope&) = delete;
  ThreadStopScope& operator=(const ThreadStopScope&) = delete;

 private:
  std::stop_token previous_;
};

}  // namespace core
