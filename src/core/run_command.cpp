#include "core/run_command.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <optional>

namespace core {

Result<Subprocess::Output> run_with_timeout(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  auto child = Subprocess::spawn(argv);
  if (!child.ok()) return std::move(child).error();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string out;
  std::string err;
  bool out_open = child->stdout_fd() >= 0;
  bool err_open = child->stderr_fd() >= 0;
  while (out_open || err_open) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      child->kill(SIGKILL);
      child->wait();
      return AppError::msg(fmt::format("{} did not finish within {} ms", argv.empty() ? "" : argv[0], timeout.count()));
    }
    pollfd fds[2];
    nfds_t n = 0;
    if (out_open) fds[n++] = {child->stdout_fd(), POLLIN, 0};
    if (err_open) fds[n++] = {child->stderr_fd(), POLLIN, 0};
    if (::poll(fds, n, static_cast<int>(left.count())) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      char buf[8192];
      const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      const bool is_out = fds[i].fd == child->stdout_fd();
      if (got <= 0) {
        (is_out ? out_open : err_open) = false;
      } else {
        (is_out ? out : err).append(buf, static_cast<std::size_t>(got));
      }
    }
  }
  // Both outputs ended: the child is exiting; give it the rest of the time to do so.
  std::optional<Subprocess::Output> ended;
  while (!(ended = child->try_wait())) {
    if (std::chrono::steady_clock::now() >= deadline) {
      child->kill(SIGKILL);
      child->wait();
      return AppError::msg(fmt::format("{} did not finish within {} ms", argv[0], timeout.count()));
    }
    ::usleep(1000);
  }
  Subprocess::Output result = std::move(*ended);
  result.out = std::move(out);
  result.err = std::move(err);
  return result;
}

}  // namespace core
