#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace delay_proxy {

// A TCP proxy on the loopback interface that holds everything it passes on, bytes and the end of
// each direction alike, for `delay` before handing it over: a network with that one-way latency
// between the client and `target_port`. A server's close of an idle connection reaches the client
// that much later, while a request the client sends meanwhile still goes to the closed server.
class DelayProxy {
 public:
  DelayProxy(int target_port, std::chrono::milliseconds delay);
  ~DelayProxy();  // ends every connection and joins every thread
  DelayProxy(const DelayProxy&) = delete;
  DelayProxy& operator=(const DelayProxy&) = delete;

  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  struct Link;
  void accept_loop();

  int target_port_;
  std::chrono::milliseconds delay_;
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};  // a pipe that ends the accept loop
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Link>> links_;
};

}  // namespace delay_proxy
