/*
 * Turns enrolment step numbers into names for display or logs, and employee ids into sensor slots.
 */
#include "auth/fingerprint/messages.h"

#include <array>

#include "auth/fingerprint/operations.h"

namespace auth::fingerprint {

std::string_view enroll_step_name(std::uint8_t step) {
  // The position is the step number, so the order must match FingerprintEnrollStep: 5 gives
  // "LiftFinger2".
  static constexpr std::array<std::string_view, 20> kNames = {
      "WaitingForFinger1", "Processing1",       "LiftFinger1",       "WaitingForFinger2", "Processing2",
      "LiftFinger2",       "WaitingForFinger3", "Processing3",       "LiftFinger3",       "WaitingForFinger4",
      "Processing4",       "LiftFinger4",       "WaitingForFinger5", "Processing5",       "LiftFinger5",
      "WaitingForFinger6", "Processing6",       "Storing",           "Complete",          "Failed",
  };
  return step < kNames.size() ? kNames[step] : std::string_view("Unknown");
}

std::optional<std::uint16_t> slot_for_user(std::int64_t user_id) {
  if (user_id < 0) return std::nullopt;
  // The remainder stays below kLibrarySize, so the narrowing cast loses nothing: id 207 gives slot
  // 7.
  return static_cast<std::uint16_t>(user_id % kLibrarySize);
}

}  // namespace auth::fingerprint
