#pragma once

#include <string>
#include <string_view>

namespace core {

// A card UID as a log line may show it: "…" and its last four hexadecimal digits in upper case
// ("04A1B2C3" -> "…B2C3"). A UID-only card can be copied from its UID, so the whole of it never
// stands in a log; an identifier shorter than eight characters shows nothing but "…".
std::string masked_uid(std::string_view uid);

// `text` with every occurrence of `uid` replaced by its masked form, for texts that may quote the
// card back, such as a server's error message. An occurrence may be written in any letter case and
// with ':', ' ' or '-' between the hexadecimal pairs ("de:ad:be:ef"); every character that any
// occurrence covers is masked, overlapping ones included, and no occurrence of a UID of
// hexadecimal digits remains in the result. Any UID text returns, even one found in its own masked
// form ("…").
std::string mask_uid_in(std::string_view text, std::string_view uid);

// `text` with every run that may be an identifier masked, for texts of unknown origin (a server's
// error answer): 8 to 20 hexadecimal digits, as card UIDs are written, show as masked_uid does;
// a longer run (a PIN digest) shows as "…" alone. A run is contiguous digits or at least four
// pairs joined by runs of ':', ' ' and '-' ("DE:AD:BE:EF", "DE: AD: BE: EF").
std::string mask_identifier_runs(std::string_view text);

}  // namespace core
