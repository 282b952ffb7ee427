/*
 * Builds readable texts for errno values from the C library's symbolic name and a description,
 * taken first from a built-in table and then from the C library. Both library lookups can return
 * null, and the fallbacks ensure that even an unknown number gets a text.
 */
#include "auth/fingerprint/os_error.h"

#include <fmt/format.h>
#include <cerrno>
#include <cstring>

namespace auth::fingerprint {

namespace {

// The short descriptions of the kernel's errno list, which differ from the C library's texts
// for a few values (ENOTTY, EAGAIN, EBADF).
const char* kernel_description(int err) {
  // Labels must have distinct values: EWOULDBLOCK equals EAGAIN on Linux, so adding it as a
  // further case would not compile.
  switch (err) {
    case EPERM:
      return "Operation not permitted";
    case ENOENT:
      return "No such file or directory";
    case EINTR:
      return "Interrupted system call";
    case EIO:
      return "I/O error";
    case ENXIO:
      return "No such device or address";
    case EBADF:
      return "Bad file number";
    case EAGAIN:
      return "Try again";
    case ENOMEM:
      return "Out of memory";
    case EACCES:
      return "Permission denied";
    case EFAULT:
      return "Bad address";
    case EBUSY:
      return "Device or resource busy";
    case ENODEV:
      return "No such device";
    case ENOTDIR:
      return "Not a directory";
    case EISDIR:
      return "Is a directory";
    case EINVAL:
      return "Invalid argument";
    case ENFILE:
      return "File table overflow";
    case EMFILE:
      return "Too many open files";
    case ENOTTY:
      return "Not a typewriter";
    case EROFS:
      return "Read-only file system";
    case EPIPE:
      return "Broken pipe";
    default:
      return nullptr;
  }
}

}  // namespace

std::string errno_name_text(int err) {
  const char* name = strerrorname_np(err);
  const char* description = kernel_description(err);
  // Values outside the table, such as ETIMEDOUT, take the C library's wording; a number it does
  // not know either becomes "UnknownErrno: Unknown errno".
  if (description == nullptr) description = strerrordesc_np(err);
  if (description == nullptr) description = "Unknown errno";
  if (name == nullptr) return fmt::format("UnknownErrno: {}", description);
  return fmt::format("{}: {}", name, description);
}

}  // namespace auth::fingerprint
