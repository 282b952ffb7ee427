#include "core/fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace core {

int UniqueFd::release() noexcept {
  return std::exchange(fd_, -1);
}

void UniqueFd::reset(int fd) noexcept {
  const int old = std::exchange(fd_, fd);
  // No retry on EINTR: Linux has released the descriptor already, and a retry could close a
  // descriptor another thread has just been given.
  if (old >= 0 && old != fd) ::close(old);
}

int UniqueFd::close() noexcept {
  const int old = release();
  return old >= 0 ? ::close(old) : 0;
}

Status write_all(int fd, const void* data, std::size_t size) {
  const auto* next = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, next, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return AppError::msg(os_error_text(errno));
    }
    if (n == 0) return AppError::msg("failed to write whole buffer");
    next += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

Status open_closed_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number: this one, as those below it are open.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened < 0) return AppError::from_errno("Failed to open /dev/null for a closed standard descriptor", errno);
    if (opened != fd) {
      const bool moved = ::dup2(opened, fd) == fd;
      const int error = errno;
      ::close(opened);
      if (!moved) return AppError::from_errno("Failed to open /dev/null for a closed standard descriptor", error);
    }
  }
  return {};
}

}  // namespace core
