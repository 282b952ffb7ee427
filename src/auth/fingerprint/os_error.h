#pragma once

#include <string>

namespace auth::fingerprint {

// "ENOTTY: Not a typewriter": an errno value as its symbolic name and the kernel's short
// description, the form of the terminal-setting errors.
std::string errno_name_text(int err);

}  // namespace auth::fingerprint
