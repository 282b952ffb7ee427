#pragma once

#include <string>
#include <string_view>

namespace auth {

// SHA-256 of the PIN's bytes exactly as entered (no trimming, no salt), as 64 lower-case hex
// digits. The only form in which a PIN leaves the terminal or is compared.
std::string hash_pin(std::string_view pin);

// Whether `pin` hashes to `stored_hash`, byte for byte (no case folding, no trimming). The bytes are
// compared in constant time, so the time taken tells nothing about how much of the hash matched.
bool pin_matches_hash(std::string_view pin, std::string_view stored_hash);

}  // namespace auth
