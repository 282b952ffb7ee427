#pragma once

#include <sys/types.h>

// Children that must not outlive the program (every command it waits for, the support tunnel):
// their process groups are listed here so that a terminating signal can end them before the program
// goes. A child is listed before it may exec (see detail::spawn_linked), so the signal path never
// misses one that runs. The list is lock-free, so the signal handler may read it at any moment.
namespace core::linked_groups {

enum class Listing {
  listed,
  full,    // not listed: the child still dies with the program through its parent-death signal,
           // just not from the signal path
  closed,  // the signal path has run: listed, but the caller must end the group at once (the
           // handler may or may not have seen it) and take it off the list before reaping it
};

// Lists the group led by `pgid`.
Listing add(pid_t pgid);
// Takes the group off the list; done before its leader is reaped, so the handler never signals an
// id that may have been reused.
void remove(pid_t pgid);

// Sends SIGKILL to every listed group. Async-signal-safe.
void kill_all() noexcept;

// The signal path's pass: closes the list for good (a group listed from now on is ended by the one
// that lists it), then sends SIGKILL to every listed group. Async-signal-safe.
void close_and_kill_all() noexcept;

// Installs the handler for SIGTERM, SIGINT and SIGHUP: it closes the list and ends the listed
// groups, then lets the signal end the program as it would have without the handler. A signal
// ignored when the program started keeps being ignored. A handler installed later (the PWM
// guard's) calls this one as the one before it.
void install_termination_handler();

}  // namespace core::linked_groups
