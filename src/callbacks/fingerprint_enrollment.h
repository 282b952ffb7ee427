#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "api/client.h"
#include "callbacks/fingerprint_enrollments.h"
#include "callbacks/job_runner.h"
#include "hardware/buzzer.h"
#include "session/session_state.h"
#include "ui/post.h"

namespace callbacks {

// The waits of a fingerprint enrolment; tests shorten them.
struct FingerprintEnrollmentTiming {
  std::chrono::milliseconds time_limit{120000};  // for the worker's result, from the command on
  std::chrono::milliseconds success_display{3000};
};

// Fingerprint enrolment for the identified employee, driven from the UI thread's event loop: the
// checks, the command to the worker, its progress mirrored into the dialog, the registration of the
// stored slot with the server and the return to the action selection. One enrolment is the current
// one; a cancelled or superseded one never registers a slot and never writes the dialog again, and
// every write needs the dialog on screen. UI thread only.
class FingerprintEnrollmentFlow : public std::enable_shared_from_this<FingerprintEnrollmentFlow> {
 public:
  struct Inputs {
    hardware::BuzzerSender buzzer;
    std::string language;
    std::shared_ptr<session::SessionState> session;
    std::shared_ptr<api::ApiClient> api_client;
    std::shared_ptr<FingerprintEnrollments> enrollments;
    ui::WeakWindow window;
    std::shared_ptr<JobRunner> jobs;
    FingerprintEnrollmentTiming timing;
  };

  explicit FingerprintEnrollmentFlow(Inputs inputs);
  ~FingerprintEnrollmentFlow();
  FingerprintEnrollmentFlow(const FingerprintEnrollmentFlow&) = delete;
  FingerprintEnrollmentFlow& operator=(const FingerprintEnrollmentFlow&) = delete;

  // `start_fingerprint_enrollment`: the dialog at step 0, then a new current enrolment.
  void start();
  // `cancel_fingerprint_enrollment`: the worker is asked to stop, the current enrolment is dropped,
  // the session times out again from now and the action selection returns.
  void cancel();

  class Job;

 private:
  friend class Job;
  void finished(std::uint64_t job);

  Inputs in_;
  std::uint64_t last_job_ = 0;
  std::uint64_t current_job_ = 0;  // 0: none
  std::map<std::uint64_t, std::shared_ptr<Job>> jobs_;
  QObject timers_;  // context of the jobs' timers: they go with the flow
};

// The two handlers, sharing one flow.
class OnStartFingerprintEnrollment {
 public:
  explicit OnStartFingerprintEnrollment(std::shared_ptr<FingerprintEnrollmentFlow> flow) : flow_(std::move(flow)) {}
  void operator()() const { flow_->start(); }

 private:
  std::shared_ptr<FingerprintEnrollmentFlow> flow_;
};

class OnCancelFingerprintEnrollment {
 public:
  explicit OnCancelFingerprintEnrollment(std::shared_ptr<FingerprintEnrollmentFlow> flow) : flow_(std::move(flow)) {}
  void operator()() const { flow_->cancel(); }

 private:
  std::shared_ptr<FingerprintEnrollmentFlow> flow_;
};

}  // namespace callbacks
