#pragma once

#include <sys/types.h>

// Children that must not outlive the program (every command it waits for, the support tunnel):
// their process groups are listed here so that a terminating signal can end them before the program
// goes. The list is lock-free, so the signal handler may read it at any moment.
namespace core::linked_groups {

// Lists the group led by `pgid`; false when the list is full (the child then still dies with the
// program through its parent-death signal, just not from the signal path).
bool add(pid_t pgid);
// Takes the group off the list; done before its leader is reaped, so the handler never signals an
// id that may have been reused.
void remove(pid_t pgid);

// Sends SIGKILL to every listed group. Async-signal-safe.
void kill_all() noexcept;

// Installs the handler for SIGTERM, SIGINT and SIGHUP: it ends the listed groups, then lets the
// signal end the program as it would have without the handler. A handler installed later (the PWM
// guard's) calls this one as the one before it.
void install_termination_handler();

}  // namespace core::linked_groups
