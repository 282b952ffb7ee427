#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// Follows a file that others append lines to, reading each byte once: a look at a file that has not
// grown costs one stat(), however long it is. A last line without its newline is kept back until
// the rest arrives. A file that shrinks or is replaced (another inode) is read from its start again;
// a missing file has no lines yet.
class LineFollower {
 public:
  explicit LineFollower(std::filesystem::path file) : file_(std::move(file)) {}

  // The lines completed since the last call, in order, without their newline.
  std::vector<std::string> new_lines();

 private:
  void restart(dev_t device, ino_t inode);

  std::filesystem::path file_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::uint64_t offset_ = 0;
  std::string partial_;
};

}  // namespace test_support
