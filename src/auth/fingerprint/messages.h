#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/channel.h"
#include "core/result.h"

namespace auth::fingerprint {

// Commands into the worker.
struct Enroll {
  std::string user_name;
  std::int64_t user_id = 0;
};
struct CancelEnrollment {};
struct PauseDetection {};
struct ResumeDetection {};
struct Shutdown {};
// Erases every template. The worker runs it between its own exchanges, so nobody else needs to
// open the line while the worker owns it. The outcome goes to `reply`; a request whose asker has
// stopped waiting (its receiving end gone) is dropped unexecuted.
struct ClearTemplates {
  core::Sender<core::Status> reply;
};

using FingerprintCommand =
    std::variant<Enroll, CancelEnrollment, PauseDetection, ResumeDetection, Shutdown, ClearTemplates>;

// Events out of the worker; every receiver gets its own copy.
struct Match {
  std::uint16_t slot = 0;
  bool operator==(const Match&) const = default;
};
struct EnrollProgress {
  std::uint8_t step = 0;  // 0 to 18, see FingerprintEnrollStep
  bool operator==(const EnrollProgress&) const = default;
};
struct EnrollComplete {
  std::optional<std::string> error;  // absent on success
  std::uint16_t slot = 0;
  bool success = false;
  bool operator==(const EnrollComplete&) const = default;
};
struct Error {
  std::string message;
  bool operator==(const Error&) const = default;
};

using FingerprintEvent = std::variant<Match, EnrollProgress, EnrollComplete, Error>;

// The progress steps of an enrolment as the UI numbers them. The worker sends 0 to 18; `Failed`
// is set by the enrolment task.
enum class FingerprintEnrollStep : std::uint8_t {
  WaitingForFinger1,
  Processing1,
  LiftFinger1,
  WaitingForFinger2,
  Processing2,
  LiftFinger2,
  WaitingForFinger3,
  Processing3,
  LiftFinger3,
  WaitingForFinger4,
  Processing4,
  LiftFinger4,
  WaitingForFinger5,
  Processing5,
  LiftFinger5,
  WaitingForFinger6,
  Processing6,
  Storing,
  Complete,
  Failed,
};

// "LiftFinger2" and so on; "Unknown" outside the twenty values.
std::string_view enroll_step_name(std::uint8_t step);

// The sensor slot of an employee: the id modulo 200. Nothing for a negative id, whose remainder
// would wrap to a number beyond the library.
std::optional<std::uint16_t> slot_for_user(std::int64_t user_id);

}  // namespace auth::fingerprint
