#pragma once

#include <string>
#include <string_view>

namespace core {

// A card UID as a log line may show it: "…" and its last four hexadecimal digits in upper case
// ("04A1B2C3" -> "…B2C3"). A UID-only card can be copied from its UID, so the whole of it never
// stands in a log; an identifier shorter than eight characters shows nothing but "…".
std::string masked_uid(std::string_view uid);

// `text` with every occurrence of `uid` replaced by its masked form, for texts that may quote the
// card back, such as a server's error message. An occurrence may be written in any letter case,
// with any run of separators between the hexadecimal pairs (':', ' ', '-', '.', '_', ',', '/', a
// no-break space, an en dash, a control byte or its logged escape such as "\t" or "\x01") and
// with "0x" before any pair ("de:ad:be:ef", "0xDE, 0xAD, 0xBE, 0xEF"); every character that any
// occurrence covers is masked, overlapping ones included, and no occurrence of a UID of
// hexadecimal digits remains in the result. Any UID text returns, even one found in its own masked
// form ("…").
std::string mask_uid_in(std::string_view text, std::string_view uid);

// `text` with every run that may be an identifier masked, for texts of unknown origin (a server's
// error answer): 8 to 20 hexadecimal digits, as card UIDs are written, show as masked_uid does;
// a longer run (a PIN digest) shows as "…" alone. A run is contiguous digits, or groups joined by
// one separator, the same throughout, with at least one letter A-F among the digits: four or more
// pairs ("DE:AD:BE:EF", "DE: AD: BE: EF"), or groups of one size (the last may be shorter) holding
// more digits than a UID has (a digest in groups of 8 or 16). So times, dates and numbers written
// in pairs ("08:00 - 12:00", "30 12 34 56 78") stay as written.
std::string mask_identifier_runs(std::string_view text);

// Whether `byte` may stand inside a written identifier (a digit, a separator, a byte of a
// multi-byte separator, the 'x' of a prefix or an escape): a cut inside such a span is moved on.
bool may_be_in_identifier(char byte);

}  // namespace core
