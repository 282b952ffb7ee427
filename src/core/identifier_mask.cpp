#include "core/identifier_mask.h"

#include <cctype>
#include <vector>

namespace core {

namespace {

constexpr std::size_t kShown = 4;
constexpr std::size_t kShortest = 8;     // 4-byte UIDs; shorter ones would show half of themselves
constexpr std::size_t kLongestUid = 20;  // 10-byte UIDs; a longer run is a digest
constexpr std::size_t kFewestPairs = 4;
constexpr std::string_view kEllipsis = "\u2026";

char upper(char c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool is_separator(char c) {
  return c == ':' || c == ' ' || c == '-';
}

bool is_hex(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// The end of an occurrence of `uid` that starts at `start`, or 0. Separators may stand only
// between two pairs of the UID, never before its first or after its last character.
std::size_t occurrence_end(std::string_view text, std::size_t start, std::string_view uid) {
  std::size_t at = start;
  for (std::size_t k = 0; k < uid.size(); ++k) {
    if (k > 0 && k % 2 == 0) {
      while (at < text.size() && is_separator(text[at])) ++at;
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

// The hexadecimal digits of the run that starts at `start` and where it ends.
struct Run {
  std::string digits;
  std::size_t end = 0;
};

Run contiguous_run(std::string_view text, std::size_t start) {
  Run run{"", start};
  while (run.end < text.size() && is_hex(text[run.end])) run.digits += text[run.end++];
  return run;
}

// Pairs joined by separators, as a card's own UID may be written: "DE:AD:BE:EF", "DE: AD: BE: EF".
// Empty when there are fewer than four pairs.
Run paired_run(std::string_view text, std::size_t start) {
  Run run{"", start};
  std::size_t at = start;
  while (at + 1 < text.size() && is_hex(text[at]) && is_hex(text[at + 1]) &&
         (at + 2 == text.size() || !is_hex(text[at + 2]))) {
    run.digits += text.substr(at, 2);
    run.end = at + 2;
    at = run.end;
    while (at < text.size() && is_separator(text[at])) ++at;
    if (at == run.end) break;
  }
  if (run.digits.size() < 2 * kFewestPairs) return Run{"", start};
  return run;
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
    if (!is_hex(text[i]) || (i > 0 && is_hex(text[i - 1]))) {
      out += text[i++];
      continue;
    }
    Run run = paired_run(text, i);
    if (run.digits.empty()) run = contiguous_run(text, i);
    if (run.digits.size() < kShortest) {
      out.append(text.substr(i, run.end - i));
    } else if (run.digits.size() <= kLongestUid) {
      out += masked_uid(run.digits);
    } else {
      out += kEllipsis;
    }
    i = run.end;
  }
  return out;
}

}  // namespace core
