#pragma once

#include <filesystem>
#include <string>

namespace test_support {

// A fresh directory under the system temp dir (mode 0700, a unique name beginning with `prefix`),
// removed with everything in it when the object goes. Contents a test made read-only or
// inaccessible are removed too.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "terminal-test");
  ~TempDir();
  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  void remove() noexcept;

  std::filesystem::path path_;
};

}  // namespace test_support
