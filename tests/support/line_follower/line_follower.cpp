#include "support/line_follower/line_follower.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace test_support {

void LineFollower::restart(dev_t device, ino_t inode) {
  device_ = device;
  inode_ = inode;
  offset_ = 0;
  partial_.clear();
}

std::vector<std::string> LineFollower::new_lines() {
  std::vector<std::string> lines;
  struct stat st {};
  if (::stat(file_.c_str(), &st) != 0) {
    // Gone: whatever appears under the name later is a new file, even on a reused inode number.
    restart(0, 0);
    return lines;
  }
  if (st.st_dev != device_ || st.st_ino != inode_ || static_cast<std::uint64_t>(st.st_size) < offset_) {
    restart(st.st_dev, st.st_ino);
  }
  if (static_cast<std::uint64_t>(st.st_size) == offset_) return lines;

  const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return lines;
  // The file may have been swapped between stat() and open(): the descriptor's own inode counts.
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return lines;
  }
  if (st.st_dev != device_ || st.st_ino != inode_) restart(st.st_dev, st.st_ino);
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(offset_));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    offset_ += static_cast<std::uint64_t>(got);
    partial_.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);

  std::size_t start = 0;
  for (std::size_t end; (end = partial_.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.emplace_back(partial_, start, end - start);
  }
  partial_.erase(0, start);
  return lines;
}

}  // namespace test_support
