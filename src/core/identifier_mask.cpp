#include "core/identifier_mask.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace core {

namespace {

constexpr std::size_t kShown = 4;
constexpr std::size_t kShortest = 8;     // 4-byte UIDs; shorter ones would show half of themselves
constexpr std::size_t kLongestUid = 20;  // 10-byte UIDs; a longer run is a digest
constexpr std::size_t kFewestPairs = 4;
constexpr std::string_view kEllipsis = "\u2026";
constexpr std::string_view kSeparators = ":- ._,/";
constexpr std::string_view kNoBreakSpace = "\u00A0";
constexpr std::string_view kEnDash = "\u2013";

char upper(char c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool is_hex(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

bool is_hex_letter(char c) {
  return is_hex(c) && std::isalpha(static_cast<unsigned char>(c)) != 0;
}

bool is_control(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// The length of a control byte as a log line writes it ("\n", "\t", "\x01"), or 0.
std::size_t escape_at(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size() || text[at] != '\\') return 0;
  const char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(text[at + 1])));
  if (kind == 'n' || kind == 'r' || kind == 't') return 2;
  if (kind == 'x' && at + 3 < text.size() && is_hex(text[at + 2]) && is_hex(text[at + 3])) return 4;
  return 0;
}

// The length of the separator that starts at `at`, or 0. A control byte separates as its escape
// does: masking sees a text before the log escapes it as well as after.
std::size_t separator_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  if (kSeparators.find(text[at]) != std::string_view::npos || is_control(text[at])) return 1;
  const std::string_view rest = text.substr(at);
  if (rest.starts_with(kNoBreakSpace)) return kNoBreakSpace.size();
  if (rest.starts_with(kEnDash)) return kEnDash.size();
  return escape_at(text, at);
}

std::size_t separators_end(std::string_view text, std::size_t at) {
  while (const std::size_t length = separator_at(text, at)) at += length;
  return at;
}

std::size_t hex_end(std::string_view text, std::size_t at) {
  while (at < text.size() && is_hex(text[at])) ++at;
  return at;
}

// The end of an occurrence of `uid` that starts at `start`, or 0. Separators may stand only
// between two pairs of the UID, never before its first or after its last character; "0x" may
// stand before any pair.
std::size_t occurrence_end(std::string_view text, std::size_t start, std::string_view uid) {
  std::size_t at = start;
  for (std::size_t k = 0; k < uid.size(); ++k) {
    if (k % 2 == 0) {
      if (k > 0) at = separators_end(text, at);
      if (at + 2 < text.size() && text[at] == '0' && upper(text[at + 1]) == 'X' && upper(text[at + 2]) == upper(uid[k]))
        at += 2;
    }
    if (at >= text.size() || upper(text[at]) != upper(uid[k])) return 0;
    ++at;
  }
  return at;
}

// One pass: every maximal span covered by occurrences becomes one masked form.
std::string mask_pass(std::string_view text, std::string_view uid, bool& changed) {
  std::vector<bool> covered(text.size(), false);
  changed = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (const std::size_t end = occurrence_end(text, i, uid); end != 0) {
      for (std::size_t j = i; j < end; ++j) covered[j] = true;
      changed = true;
    }
  }
  if (!changed) return std::string(text);
  const std::string masked = masked_uid(uid);
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (!covered[i]) {
      out += text[i++];
      continue;
    }
    out += masked;
    while (i < text.size() && covered[i]) ++i;
  }
  return out;
}

// Groups of hexadecimal digits joined by one separator, the same throughout, from `start`: each
// group as long as the first, but a shorter last one ("DE:AD:BE:EF", "03ac6742 16f3e15c …").
struct Groups {
  std::string digits;
  std::size_t count = 0;
  std::size_t size = 0;  // of the first group
  std::size_t end = 0;
};

Groups groups_from(std::string_view text, std::size_t start) {
  Groups run;
  run.end = hex_end(text, start);
  run.size = run.end - start;
  run.digits = text.substr(start, run.size);
  run.count = 1;
  std::string_view separator;
  while (run.size >= 2) {
    const std::size_t next = separators_end(text, run.end);
    const std::string_view between = text.substr(run.end, next - run.end);
    if (between.empty() || (!separator.empty() && between != separator)) break;
    const std::size_t group_end = hex_end(text, next);
    const std::size_t size = group_end - next;
    if (size < 2 || size > run.size) break;
    separator = between;
    run.digits += text.substr(next, size);
    ++run.count;
    run.end = group_end;
    if (size < run.size) break;
  }
  return run;
}

// An identifier the client does not know is told from a time, a date or a number written in
// pairs by a letter among its digits: nearly every UID and every digest has one.
bool is_written_identifier(const Groups& run) {
  if (run.count < 2 || std::none_of(run.digits.begin(), run.digits.end(), is_hex_letter)) return false;
  if (run.size == 2) return run.count >= kFewestPairs;
  return run.digits.size() > kLongestUid;
}

std::string masked_run(std::string_view digits) {
  return digits.size() <= kLongestUid ? masked_uid(digits) : std::string(kEllipsis);
}

}  // namespace

std::string masked_uid(std::string_view uid) {
  std::string out(kEllipsis);
  if (uid.size() < kShortest) return out;
  for (char c : uid.substr(uid.size() - kShown)) out += upper(c);
  return out;
}

std::string mask_uid_in(std::string_view text, std::string_view uid) {
  if (uid.empty()) return std::string(text);
  // The shown digits of a masked span can join the text after it into a new occurrence, so the
  // passes go on while one finds any. A masked span is shorter than what it replaces whenever the
  // UID has four characters or more, so those passes end. The masked form of a shorter UID is "…"
  // alone: it holds no hexadecimal digit, and a UID of hexadecimal digits is gone after one pass.
  // Any other UID (such as "…" itself) could be found again in its own masked form: a pass that
  // does not shorten the text ends the masking.
  bool changed = false;
  std::string out = mask_pass(text, uid, changed);
  while (changed) {
    std::string next = mask_pass(out, uid, changed);
    if (!changed || next.size() >= out.size()) break;
    out = std::move(next);
  }
  return out;
}

std::string mask_identifier_runs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // An escape's digits are no part of a run; the run may start right after it.
    if (const std::size_t escape = escape_at(text, i)) {
      out.append(text.substr(i, escape));
      i += escape;
      continue;
    }
    if (!is_hex(text[i])) {
      out += text[i++];
      continue;
    }
    // Every run is taken whole, so `i` never stands inside one.
    const Groups run = groups_from(text, i);
    if (is_written_identifier(run)) {
      out += masked_run(run.digits);
      i = run.end;
      continue;
    }
    const std::size_t end = hex_end(text, i);
    const std::string_view digits = text.substr(i, end - i);
    if (digits.size() < kShortest) {
      out.append(digits);
    } else {
      out += masked_run(digits);
    }
    i = end;
  }
  return out;
}

bool may_be_in_identifier(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  // The bytes of a no-break space (C2 A0) and of an en dash (E2 80 93).
  const bool in_wide_separator = value == 0xC2 || value == 0xA0 || value == 0xE2 || value == 0x80 || value == 0x93;
  return is_hex(byte) || kSeparators.find(byte) != std::string_view::npos || is_control(byte) || in_wide_separator ||
         byte == 'x' || byte == 'X' || byte == '\\';
}

}  // namespace core
