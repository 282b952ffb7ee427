#include "api/body_excerpt.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "core/identifier_mask.h"
#include "core/logging.h"
#include "core/utf8.h"

namespace api {
namespace {

// Bytes looked at: enough for kQuotedCharacters characters of four bytes each.
constexpr std::size_t kWindow = 4 * kQuotedCharacters;
// How far the window is stretched to see the whole of a run that crosses its end. A run still
// going on past that is longer than any UID and is masked whole.
constexpr std::size_t kRunReach = 64;

bool in_run(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == ' ' || c == '-';
}

bool continues_character(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The first `count` characters of valid UTF-8 `text`, and whether anything was left out.
std::string_view first_characters(std::string_view text, std::size_t count, bool& cut) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) {
    ++at;
    while (at < text.size() && continues_character(text[at])) ++at;
  }
  cut = at < text.size();
  return text.substr(0, at);
}

enum class Size { noted, left_out };

std::string with_cut_note(std::string text, bool cut, Size size, std::size_t bytes) {
  if (!cut) return text;
  text += size == Size::noted ? fmt::format("\u2026 ({} bytes)", bytes) : std::string("\u2026");
  return text;
}

std::string excerpt(std::string_view body, std::string_view uid, Size size) {
  std::size_t end = std::min(body.size(), kWindow);
  const std::size_t reach = std::min(body.size(), end + kRunReach);
  while (end < reach && end > 0 && in_run(body[end - 1]) && in_run(body[end])) ++end;
  const std::string_view window = body.substr(0, end);
  const std::string with_uid_masked = uid.empty() ? std::string(window) : core::mask_uid_in(window, uid);
  const std::string masked = core::to_utf8_lossy(core::mask_identifier_runs(with_uid_masked));
  bool cut = false;
  const std::string_view head = first_characters(masked, kQuotedCharacters, cut);
  return with_cut_note(core::log::escape_controls(head), cut || end < body.size(), size, body.size());
}

}  // namespace

std::string body_excerpt(std::string_view body, std::string_view uid) {
  return excerpt(body, uid, Size::noted);
}

std::string shown_body_excerpt(std::string_view body, std::string_view uid) {
  return excerpt(body, uid, Size::left_out);
}

std::string message_head(std::string_view text) {
  bool cut = false;
  const std::string_view head = first_characters(text, kQuotedCharacters, cut);
  return with_cut_note(std::string(head), cut, Size::left_out, text.size());
}

std::string logged_message(std::string_view text, std::string_view uid) {
  return excerpt(text, uid, Size::noted);
}

}  // namespace api
