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
// going on past that is longer than any UID.
constexpr std::size_t kRunReach = 64;

bool continues_character(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The length of the escape of one control byte at `at` as core::log::escape_controls writes it
// ("\n", "\x1b"), or 0.
std::size_t escape_at(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size() || text[at] != '\\') return 0;
  const char kind = text[at + 1];
  if (kind == 'n' || kind == 'r' || kind == 't') return 2;
  if (kind == 'x' && at + 3 < text.size() && std::isxdigit(static_cast<unsigned char>(text[at + 2])) != 0 &&
      std::isxdigit(static_cast<unsigned char>(text[at + 3])) != 0)
    return 4;
  return 0;
}

enum class Text { as_written, escaped };

// The first `count` characters of valid UTF-8 `text`, and whether anything was left out. In an
// escaped text the escape of a control byte is one character of the server's text, never cut apart.
std::string_view first_characters(std::string_view text, std::size_t count, Text form, bool& cut) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) {
    if (const std::size_t escape = form == Text::escaped ? escape_at(text, at) : 0) {
      at += escape;
      continue;
    }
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
  while (end < reach && end > 0 && core::may_be_in_identifier(body[end - 1]) && core::may_be_in_identifier(body[end]))
    ++end;
  // The masking sees the text as the line shows it: control bytes that split an identifier are
  // escapes there, and each is a separator in its own right.
  const std::string shown = core::log::escape_controls(core::to_utf8_lossy(body.substr(0, end)));
  const std::string with_uid_masked = uid.empty() ? shown : core::mask_uid_in(shown, uid);
  const std::string masked = core::mask_identifier_runs(with_uid_masked);
  bool cut = false;
  const std::string_view head = first_characters(masked, kQuotedCharacters, Text::escaped, cut);
  return with_cut_note(std::string(head), cut || end < body.size(), size, body.size());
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
  const std::string_view head = first_characters(text, kQuotedCharacters, Text::as_written, cut);
  return with_cut_note(std::string(head), cut, Size::left_out, text.size());
}

std::string logged_message(std::string_view text, std::string_view uid) {
  return excerpt(text, uid, Size::noted);
}

}  // namespace api
