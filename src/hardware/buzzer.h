#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>

#include "core/channel.h"
#include "core/result.h"
#include "hardware/pwm.h"
#include "hardware/sleeper.h"

namespace hardware {

enum class BuzzerPattern : std::uint8_t { Success = 0, Error = 1, Click = 2 };

// One step of a pattern: a tone, then a silence (none after the last tone).
struct Tone {
  double frequency_hz;
  std::chrono::milliseconds duration;
  std::chrono::milliseconds silence_after;
};

std::span<const Tone> tones_of(BuzzerPattern pattern);

// The queue through which any thread requests a pattern: unbounded, sending never blocks.
using BuzzerSender = core::Sender<BuzzerPattern>;
using BuzzerReceiver = core::Receiver<BuzzerPattern>;
struct BuzzerChannel {
  BuzzerSender sender;
  BuzzerReceiver receiver;
};
BuzzerChannel make_buzzer_channel();

// The PWM channel wired to a buzzer pin: 12 and 18 use channel 0, 13 and 19 channel 1.
core::Result<std::uint8_t> pwm_channel_for_pin(std::uint8_t pin);

// A buzzer on one hardware PWM channel. Destroying it switches the output off and releases the
// channel.
class Buzzer {
 public:
  Buzzer(std::unique_ptr<PwmChannel> pwm, std::uint8_t pin, Sleeper sleep = real_sleeper());
  ~Buzzer();
  Buzzer(const Buzzer&) = delete;
  Buzzer& operator=(const Buzzer&) = delete;

  std::uint8_t pin() const { return pin_; }

  // One square-wave tone; a failure is logged, never returned, and leaves the output off.
  void play_tone(double frequency_hz, std::chrono::milliseconds duration);
  // A whole pattern, tones and silences; a stop request ends it after the current tone.
  void play(BuzzerPattern pattern, std::stop_token stop = {});

 private:
  core::Status sound(double frequency_hz, std::chrono::milliseconds duration);

  std::unique_ptr<PwmChannel> pwm_;
  std::uint8_t pin_;
  Sleeper sleep_;
};

// The buzzer thread's body: plays the requests one after the other and returns, releasing the
// buzzer, once every sender is gone or `stop` is requested.
void buzzer_thread(std::unique_ptr<Buzzer> buzzer, BuzzerReceiver requests, std::stop_token stop = {});

}  // namespace hardware
