#include "delay_proxy/delay_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <optional>
#include <stdexcept>

namespace delay_proxy {
namespace {

using Clock = std::chrono::steady_clock;

// What one direction read, due for passing on at `due`; no bytes: the sender's end.
struct Piece {
  Clock::time_point due;
  std::string bytes;
};

// One direction of a connection: a reader that stamps what arrives and a writer that hands it on
// when due.
class Direction {
 public:
  Direction(int from, int to, std::chrono::milliseconds delay) : from_(from), to_(to), delay_(delay) {}

  void start() {
    reader_ = std::thread([this] { read_loop(); });
    writer_ = std::thread([this] { write_loop(); });
  }

  void join() {
    if (reader_.joinable()) reader_.join();
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (writer_.joinable()) writer_.join();
  }

 private:
  void push(std::string bytes) {
    {
      std::lock_guard lock(mutex_);
      pieces_.push_back(Piece{Clock::now() + delay_, std::move(bytes)});
    }
    changed_.notify_all();
  }

  void read_loop() {
    char buffer[16384];
    for (;;) {
      const ssize_t n = recv(from_, buffer, sizeof buffer, 0);
      if (n <= 0) break;  // the end, or a reset: both pass on as the end
      push(std::string(buffer, static_cast<std::size_t>(n)));
    }
    push(std::string());
  }

  void write_loop() {
    for (;;) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || !pieces_.empty(); });
      if (pieces_.empty()) return;
      const Clock::time_point due = pieces_.front().due;
      if (changed_.wait_until(lock, due, [&] { return stopping_; })) return;
      Piece piece = std::move(pieces_.front());
      pieces_.pop_front();
      lock.unlock();
      if (piece.bytes.empty()) {
        (void)shutdown(to_, SHUT_WR);
        return;
      }
      std::size_t sent = 0;
      while (sent < piece.bytes.size()) {
        const ssize_t n = send(to_, piece.bytes.data() + sent, piece.bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;  // the other side is gone; what follows is lost, as on a network
        sent += static_cast<std::size_t>(n);
      }
    }
  }

  int from_;
  int to_;
  std::chrono::milliseconds delay_;
  std::thread reader_;
  std::thread writer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Piece> pieces_;
  bool stopping_ = false;
};

int connect_to(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  const int on = 1;
  (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

}  // namespace

struct DelayProxy::Link {
  Link(int client, int server, std::chrono::milliseconds delay)
      : client_fd(client), server_fd(server), up(client, server, delay), down(server, client, delay) {
    up.start();
    down.start();
  }
  ~Link() {
    // Wakes both readers, then waits for both directions.
    (void)shutdown(client_fd, SHUT_RDWR);
    (void)shutdown(server_fd, SHUT_RDWR);
    up.join();
    down.join();
    close(client_fd);
    close(server_fd);
  }
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  int client_fd;
  int server_fd;
  Direction up;
  Direction down;
};

DelayProxy::DelayProxy(int target_port, std::chrono::milliseconds delay) : target_port_(target_port), delay_(delay) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0 || pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("delay proxy: socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 64) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("delay proxy: cannot listen");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

DelayProxy::~DelayProxy() {
  (void)write(wake_[1], "x", 1);
  acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    links_.clear();
  }
  close(listener_);
  close(wake_[0]);
  close(wake_[1]);
}

void DelayProxy::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const int on = 1;
    (void)setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const int server = connect_to(target_port_);
    if (server < 0) {
      close(client);
      continue;
    }
    std::lock_guard lock(mutex_);
    links_.push_back(std::make_shared<Link>(client, server, delay_));
  }
}

}  // namespace delay_proxy
