#pragma once

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

namespace callbacks {

// The admin PIN hash in force: a PIN change takes effect at the next login without a restart.
class AdminPinHashCell {
 public:
  explicit AdminPinHashCell(std::optional<std::string> hash = std::nullopt) : hash_(std::move(hash)) {}

  std::optional<std::string> get() const {
    std::shared_lock lock(mutex_);
    return hash_;
  }

  void set(std::optional<std::string> hash) {
    std::unique_lock lock(mutex_);
    hash_ = std::move(hash);
  }

 private:
  mutable std::shared_mutex mutex_;
  std::optional<std::string> hash_;
};

}  // namespace callbacks
