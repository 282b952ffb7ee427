#include "core/identifier_mask.h"

#include <cctype>

namespace core {

namespace {

constexpr std::size_t kShown = 4;
constexpr std::size_t kShortest = 8;  // 4-byte UIDs; shorter ones would show half of themselves

char upper(char c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string masked_uid(std::string_view uid) {
  std::string out = "\u2026";
  if (uid.size() < kShortest) return out;
  for (char c : uid.substr(uid.size() - kShown)) out += upper(c);
  return out;
}

std::string mask_uid_in(std::string_view text, std::string_view uid) {
  if (uid.empty()) return std::string(text);
  const std::string masked = masked_uid(uid);
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (same_letters(text.substr(i, uid.size()), uid)) {
      out += masked;
      i += uid.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace core
