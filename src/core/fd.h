#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/result.h"

namespace core {

// Sole owner of an open file descriptor: closes it when destroyed or replaced. Move-only, so a
// descriptor is closed exactly once whichever path leaves the scope.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  explicit operator bool() const noexcept { return valid(); }

  // Gives the descriptor up without closing it.
  int release() noexcept;
  // Closes the held descriptor (if any) and takes `fd`.
  void reset(int fd = -1) noexcept;
  // Closes now and reports the outcome: 0, or -1 with errno set (a failed close of a written file
  // can mean lost data). Not owning anything counts as success.
  int close() noexcept;

 private:
  int fd_ = -1;
};

// Writes every byte, retrying interrupted and partial writes. The error is the OS's text for the
// failing write, or "failed to write whole buffer" when the descriptor takes nothing.
Status write_all(int fd, const void* data, std::size_t size);

inline Status write_all(int fd, std::string_view text) {
  return write_all(fd, text.data(), text.size());
}
inline Status write_all(int fd, std::span<const std::uint8_t> bytes) {
  return write_all(fd, bytes.data(), bytes.size());
}

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file or pipe the
// program opens later takes a standard number: a command's output pipe landing on 1 stays there,
// close-on-exec, and the command would start with its standard output closed. Call it first, before
// anything opens a file.
Status open_closed_standard_descriptors();

}  // namespace core
