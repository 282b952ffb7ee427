#pragma once

namespace hardware::pwm_guard {

// Keeps the open "enable" files of the PWM outputs so that they can be switched off from a signal
// handler: a buzzer must never keep sounding after the program was stopped.

// Starts watching an open enable file; returns the slot to pass to unwatch (-1 when every slot is
// taken, which only a leak could cause). Installs the handlers on first use.
int watch(int enable_fd);
// Stops watching; once it returns the descriptor is no longer touched and may be closed.
void unwatch(int slot);

// Writes "0" to every watched enable file. Async-signal-safe.
void disable_all() noexcept;

// Installs, once per process, handlers for SIGTERM, SIGINT, SIGHUP and SIGQUIT that call
// disable_all and then do what was set before (the default action ends the process with the same
// signal; a handler installed earlier is called; an ignored signal stays ignored), plus an exit
// handler calling disable_all. A program that installs its own handlers later must call
// disable_all from them.
void install();

}  // namespace hardware::pwm_guard
