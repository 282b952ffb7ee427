/*
 * Plays short tone patterns on a hardware PWM channel. Requests pass through a queue to one
 * thread, which looks up the tones of each pattern and plays them in order, sleeping through tones
 * and pauses. A request made during a pattern therefore sounds after it. A failed tone is logged
 * and the pattern goes on with the next one.
 */
#include "hardware/buzzer.h"

#include <array>
#include <string>

#include "core/logging.h"

namespace hardware {
namespace {

using std::chrono::milliseconds;

// Each entry holds hertz, tone length and pause. This pattern takes 100 + 50 + 100 + 50 + 150 =
// 450 ms, the error pattern 200 + 100 + 300 = 600 ms.
constexpr std::array<Tone, 3> kSuccess = {{
    {880.0, milliseconds(100), milliseconds(50)},
    {1108.0, milliseconds(100), milliseconds(50)},
    {1318.0, milliseconds(150), milliseconds(0)},
}};
constexpr std::array<Tone, 2> kError = {{
    {440.0, milliseconds(200), milliseconds(100)},
    {330.0, milliseconds(300), milliseconds(0)},
}};
constexpr std::array<Tone, 1> kClick = {{{1000.0, milliseconds(20), milliseconds(0)}}};

}  // namespace

std::span<const Tone> tones_of(BuzzerPattern pattern) {
  switch (pattern) {
    case BuzzerPattern::Success:
      return kSuccess;
    case BuzzerPattern::Error:
      return kError;
    case BuzzerPattern::Click:
      return kClick;
  }
  // Reached only by a value outside the enumeration; the empty span plays nothing.
  return {};
}

BuzzerChannel make_buzzer_channel() {
  auto [sender, receiver] = core::make_channel<BuzzerPattern>(0);
  return {std::move(sender), std::move(receiver)};
}

core::Result<std::uint8_t> pwm_channel_for_pin(std::uint8_t pin) {
  switch (pin) {
    case 12:
    case 18:
      return std::uint8_t{0};
    case 13:
    case 19:
      return std::uint8_t{1};
    default:
      return core::AppError::msg("GPIO " + std::to_string(pin) + " does not support hardware PWM");
  }
}

Buzzer::Buzzer(std::unique_ptr<PwmChannel> pwm, std::uint8_t pin, Sleeper sleep)
    : pwm_(std::move(pwm)), pin_(pin), sleep_(std::move(sleep)) {}

Buzzer::~Buzzer() = default;  // the channel switches itself off when released

core::Status Buzzer::sound(double frequency_hz, milliseconds duration) {
  (void)pwm_->set_duty_cycle(0);  // lets a shorter period be accepted
  // The period is in nanoseconds: 1000 Hz gives 1,000,000, and half of it, 500,000, is the on-time
  // of a square wave. Zero hertz is kept apart because dividing by it gives infinity, which cannot
  // be converted to an integer.
  const double period = frequency_hz == 0.0 ? 0.0 : (1.0 / frequency_hz) * 1e9;
  if (auto st = pwm_->set_period(static_cast<std::uint64_t>(period)); !st) return st;
  if (auto st = pwm_->set_duty_cycle(static_cast<std::uint64_t>(period * 0.5)); !st) return st;
  if (auto st = pwm_->set_enabled(true); !st) return st;
  sleep_(duration);
  return pwm_->set_enabled(false);
}

void Buzzer::play_tone(double frequency_hz, milliseconds duration) {
  if (auto st = sound(frequency_hz, duration); !st) {
    core::log::module("hardware::buzzer")->warn("Failed to play tone: {}", st.error().plain());
    // Whatever step failed, the output must not stay on; one retry covers a transient error.
    if (!pwm_->set_enabled(false)) (void)pwm_->set_enabled(false);
  }
}

void Buzzer::play(BuzzerPattern pattern, std::stop_token stop) {
  for (const Tone& tone : tones_of(pattern)) {
    // The sleeper knows nothing of the stop request, so a stop takes effect only after the current
    // tone and its pause: up to 200 + 100 = 300 ms into the error pattern.
    if (stop.stop_requested()) return;
    play_tone(tone.frequency_hz, tone.duration);
    if (tone.silence_after.count() > 0) sleep_(tone.silence_after);
  }
}

void buzzer_thread(std::unique_ptr<Buzzer> buzzer, BuzzerReceiver requests, std::stop_token stop) {
  core::log::module("")->info("Buzzer thread started");
  while (auto pattern = requests.recv(stop)) buzzer->play(*pattern, stop);
}

}  // namespace hardware
