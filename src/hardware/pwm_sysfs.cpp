/*
 * Drives a hardware PWM channel through the text files the kernel offers under sysfs. The
 * controller is found by matching the device behind each pwmchip directory with the board's PWM
 * family. Opening a channel exports it if needed, waits for its enable file, wraps that descriptor
 * in a channel object and then applies the initial settings. The object owns the descriptor but
 * shares it with the signal guard, so teardown has to follow a fixed order.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "core/fd.h"
#include "hardware/pi_model.h"
#include "hardware/pwm.h"
#include "hardware/pwm_guard.h"

namespace hardware {
namespace {

namespace fs = std::filesystem;

core::Status write_attribute(const fs::path& file, const std::string& value) {
  core::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  if (!fd) return core::AppError::from_errno("Cannot open " + file.string(), errno);
  // One write: a sysfs attribute takes its value in a single call.
  const ssize_t n = ::write(fd.get(), value.data(), value.size());
  // Saved before the close, which may change errno.
  const int err = errno;
  fd.reset();
  if (n < 0) return core::AppError::from_errno("Cannot write " + file.string(), err);
  if (static_cast<std::size_t>(n) != value.size()) return core::AppError::msg("Short write to " + file.string());
  return {};
}

// Name of the platform device behind a pwmchip directory, e.g. "fe20c000.pwm".
std::string device_name(const fs::path& chip) {
  std::error_code ec;
  // Only the link's own text is read, and its last component is the name. Without a link the name
  // is empty and matches no controller.
  const fs::path target = fs::read_symlink(chip / "device", ec);
  if (!ec) return target.filename().string();
  return {};
}

class SysfsPwm final : public PwmChannel {
 public:
  SysfsPwm(fs::path chip, std::uint8_t channel, int enable_fd)
      : chip_(std::move(chip)),
        dir_(chip_ / ("pwm" + std::to_string(channel))),
        channel_(channel),
        enable_fd_(enable_fd),
        guard_slot_(pwm_guard::watch(enable_fd)) {}

  // The order matters: the output goes off while its descriptor is still open, and the guard lets
  // go before the close, so a signal handler cannot write to a reused descriptor number. Errors
  // are dropped because a destructor has no way to report them.
  ~SysfsPwm() override {
    (void)set_enabled(false);
    pwm_guard::unwatch(guard_slot_);
    enable_fd_.reset();  // closed before the unexport removes the file behind it
    (void)write_attribute(chip_ / "unexport", std::to_string(channel_));
  }
  // A copy's destructor would switch off and unexport the channel while the other object still
  // used it.
  SysfsPwm(const SysfsPwm&) = delete;
  SysfsPwm& operator=(const SysfsPwm&) = delete;

  core::Status set_period(std::uint64_t ns) override { return write_attribute(dir_ / "period", std::to_string(ns)); }
  core::Status set_duty_cycle(std::uint64_t ns) override {
    return write_attribute(dir_ / "duty_cycle", std::to_string(ns));
  }
  core::Status set_polarity(Polarity polarity) override {
    return write_attribute(dir_ / "polarity", polarity == Polarity::normal ? "normal" : "inversed");
  }
  // Writing at offset 0 leaves the file position alone, so the descriptor can be used again and
  // again without seeking.
  core::Status set_enabled(bool enabled) override {
    // The same descriptor the signal guard writes to, so both always reach the same file.
    if (::pwrite(enable_fd_.get(), enabled ? "1" : "0", 1, 0) != 1) {
      return core::AppError::from_errno("Cannot write " + (dir_ / "enable").string(), errno);
    }
    return {};
  }

 private:
  // Members are initialised in this order, and dir_ is built from chip_, so chip_ has to stay
  // first.
  fs::path chip_;
  fs::path dir_;
  std::uint8_t channel_;
  core::UniqueFd enable_fd_;
  int guard_slot_;
};

core::Status apply(PwmChannel& pwm, const PwmState& state) {
  // Polarity can only change while disabled, and the duty cycle may never exceed the period.
  if (auto st = pwm.set_enabled(false); !st) return st;
  // Zero fits any period. With an old duty of 500000 ns, going straight to a period of 400000 ns
  // would break the limit.
  if (auto st = pwm.set_duty_cycle(0); !st) return st;
  if (auto st = pwm.set_period(state.period_ns); !st) return st;
  if (state.duty_ns != 0) {
    if (auto st = pwm.set_duty_cycle(state.duty_ns); !st) return st;
  }
  if (auto st = pwm.set_polarity(state.polarity); !st) return st;
  // Enabling comes last, so the output starts only with every setting in place.
  if (state.enabled) return pwm.set_enabled(true);
  return {};
}

}  // namespace

core::Result<fs::path> find_pwm_controller(const LayerSettings& settings) {
  auto model = read_board_model(settings);
  if (!model) return std::move(model).error();
  auto family = pwm_family_of(*model);
  if (!family) return std::move(family).error();
  // Only the end of the name is compared, so "fe20c000.pwm" matches "20c000.pwm" whatever address
  // digits precede it.
  const std::string wanted = *family == PwmFamily::rp1 ? "1f00098000.pwm" : "20c000.pwm";

  std::vector<fs::path> chips;
  std::error_code ec;
  // An unreadable root or an error midway just ends the loop; the chips gathered so far are still
  // tried.
  for (fs::directory_iterator it(settings.pwm_root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("pwmchip")) chips.push_back(it->path());
  }
  // Directory order is unspecified; sorting makes the choice repeatable should several chips
  // match.
  std::sort(chips.begin(), chips.end());
  for (const auto& chip : chips) {
    if (device_name(chip).ends_with(wanted)) return chip;
  }
  return core::AppError::msg("No PWM controller of the " + *model + " found in " + settings.pwm_root.string());
}

core::Result<std::unique_ptr<PwmChannel>> open_sysfs_pwm(const fs::path& chip, std::uint8_t channel,
                                                         const PwmState& initial,
                                                         std::chrono::milliseconds export_wait) {
  const fs::path dir = chip / ("pwm" + std::to_string(channel));
  std::error_code ec;
  // A channel that is already exported is taken over as it stands.
  if (!fs::exists(dir, ec)) {
    if (auto st = write_attribute(chip / "export", std::to_string(channel)); !st) {
      return core::AppError::wrap("Cannot export PWM channel " + std::to_string(channel), st.error());
    }
  }
  // The kernel creates the channel directory at once, but udev may need a moment to let us write it.
  const auto deadline = std::chrono::steady_clock::now() + export_wait;
  int fd = -1;
  int err = 0;
  // The deadline is checked after each attempt, so even a wait of zero tries once. With 25 ms the
  // attempts fall at about 0, 10, 20 and 30 ms, and the last error is the one reported.
  while (true) {
    fd = ::open((dir / "enable").c_str(), O_WRONLY | O_CLOEXEC);
    err = errno;
    if (fd >= 0 || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (fd < 0) return core::AppError::from_errno("PWM channel " + std::to_string(channel) + " not available", err);
  // From here the object owns fd, so a failure in apply also switches the output off and unexports
  // the channel.
  auto pwm = std::make_unique<SysfsPwm>(chip, channel, fd);
  if (auto st = apply(*pwm, initial); !st) return std::move(st).error();
  return std::unique_ptr<PwmChannel>(std::move(pwm));
}

}  // namespace hardware
