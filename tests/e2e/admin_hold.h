#pragma once

namespace e2e {

// The touch that opens the admin PIN login: the clock held well beyond its 4 seconds. The login
// opens on the header timer's 40th trigger, and a trigger missed while the UI thread does not run
// (the whole program descheduled on a loaded machine) is not made up: a hold of 4.3 s fails after
// 0.3 s without a turn, while the finger is timed by the wall clock. Holding longer changes nothing
// once the login is open, so 6 s lets a hold survive 2 s of such stalls.
inline constexpr const char* kOpenAdminLogin = "hold admin_hold_area 6000";

}  // namespace e2e
