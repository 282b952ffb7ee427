#pragma once

#include <string>
#include <string_view>

namespace core {

// A card UID as a log line may show it: "…" and its last four hexadecimal digits in upper case
// ("04A1B2C3" -> "…B2C3"). A UID-only card can be copied from its UID, so the whole of it never
// stands in a log; an identifier shorter than eight characters shows nothing but "…".
std::string masked_uid(std::string_view uid);

// `text` with every occurrence of `uid` (any letter case) replaced by its masked form, for texts
// that may quote the card back, such as a server's error message.
std::string mask_uid_in(std::string_view text, std::string_view uid);

}  // namespace core
