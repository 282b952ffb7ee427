#pragma once

#include <chrono>
#include <string>

namespace storage {

// A time action that could not be delivered and waits in the offline queue.
struct OfflineEntry {
  std::string id;                                   // UUID v4, lower-case hyphenated
  std::string action;                               // "start", "stop", "pause", "unpause"
  std::string employee_id;                          // decimal text, exactly as the caller passed it
  std::chrono::system_clock::time_point timestamp;  // UTC instant of the action
  bool synced = false;

  bool operator==(const OfflineEntry&) const = default;
};

}  // namespace storage
