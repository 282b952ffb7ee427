#pragma once

#include <string>
#include <string_view>

namespace auth {

// SHA-256 of the PIN's bytes exactly as entered (no trimming, no salt), as 64 lower-case hex
// digits. The only form in which a PIN leaves the terminal or is compared.
std::string hash_pin(std::string_view pin);

}  // namespace auth
