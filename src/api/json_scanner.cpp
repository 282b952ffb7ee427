/*
 * Walks one JSON text with a single cursor, `at_`, and hands back tokens as views into that text,
 * so the text must outlive both the scanner and the views. The caller uses `next()` to reach a
 * token and picks the reader by the byte it returns; the reader moves the cursor past the token
 * only once it has been checked. `decode()` is a separate second pass that leans on the checks
 * `string()` has already made. `skip_value()` drives the same readers over a whole value. Every
 * violation throws ReadError, and line and column are worked out only then.
 */
#include "api/json_scanner.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <vector>

#include "core/utf8.h"

namespace api::json {
namespace {

constexpr std::array<std::string_view, 32> kControlNames = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT", "LF",  "VT",  "FF", "CR", "SO", "SI",
    "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US"};

// `c` must be below 0x20, since it indexes the 32 names directly.
std::string control_character(unsigned char c) {
  std::string text = fmt::format("invalid string: control character U+{:04X} ({}) must be escaped to \\u{:04X}", c,
                                 kControlNames[c], c);
  // Indexed from 0x08, so a line feed (0x0A) picks entry 2, 'n'. The 'v' only holds the place of
  // 0x0B, which the test below leaves out because JSON has no \v escape.
  constexpr std::string_view kShort = "btnvfr";
  if (c >= 0x08 && c <= 0x0D && c != 0x0B) text += fmt::format(" or \\{}", kShort[c - 0x08]);
  return text;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the four hex digits at `at`, or -1.
int code_unit(std::string_view text, std::size_t at) {
  // `at` may equal the size but not exceed it, or the unsigned subtraction would wrap and let the
  // loop read past the end.
  if (text.size() - at < 4) return -1;
  int unit = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int digit = hex_value(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// Takes a code point that is no lone surrogate; the checks in `escape()` ensure that. Each
// continuation byte carries six bits: U+20AC becomes 0xE2 0x82 0xAC.
void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

Scanner::Scanner(std::string_view text) : text_(text) {
  // The mark is stepped over rather than cut off, so reported offsets still count its three bytes.
  if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
}

// Does not consume the byte it returns, so calling it again without `advance()` gives the same
// answer.
char Scanner::next() {
  const std::size_t size = text_.size();
  while (at_ < size) {
    const char c = text_[at_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
    ++at_;
  }
  return '\0';
}

// The cursor must be on the opening quote. It stays there until the closing quote is found.
std::string_view Scanner::string(std::size_t limit, bool& escaped, std::string_view context) {
  const std::size_t open = at_;
  const std::size_t size = text_.size();
  const char* const data = text_.data();
  escaped = false;
  std::size_t i = open + 1;
  for (;;) {
    // Tested before each step, so an overlong string is refused without reading the rest of it.
    // With a limit of 3, "abc" reaches its closing quote at a count of 3 and passes; "abcd"
    // reaches 4 and is refused.
    if (i - open - 1 > limit) too_long("a string", open);
    if (i >= size) fail(open, size, context, "invalid string: missing closing quote");
    // Where char is signed, bytes from 0x80 up would be negative and pass for control characters
    // without this cast.
    const auto c = static_cast<unsigned char>(data[i]);
    if (c == '"') break;
    if (c == '\\') {
      escaped = true;
      i = escape(i, open, context);
    } else if (c < 0x20) {
      fail(open, i, context, control_character(c));
    } else if (c < 0x80) {
      ++i;
    } else {
      i = utf8(i, open, context);
    }
  }
  at_ = i + 1;
  return text_.substr(open + 1, i - open - 1);
}

// Checks the escape at `at` (its backslash); returns where the string goes on.
std::size_t Scanner::escape(std::size_t at, std::size_t token, std::string_view context) const {
  if (at + 1 >= text_.size()) fail(token, text_.size(), context, "invalid string: missing closing quote");
  switch (text_[at + 1]) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
      return at + 2;
    case 'u':
      break;
    default:
      fail(token, at + 1, context, "invalid string: forbidden character after backslash");
  }
  const int unit = code_unit(text_, at + 2);
  // An offset of at + 5 is the last hex digit, so the error quotes the whole escape, or what there
  // is of it at the end of the text.
  if (unit < 0)
    fail(token, std::min(at + 5, text_.size()), context, "invalid string: '\\u' must be followed by 4 hex digits");
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    fail(token, at + 5, context, "invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF");
  }
  if (unit < 0xD800 || unit > 0xDBFF) return at + 6;
  // Four valid digits put at + 6 within the text or at its end, so `substr` cannot throw. A
  // missing or malformed second escape gives -1, which the range test below refuses too.
  const int low = text_.substr(at + 6).starts_with("\\u") ? code_unit(text_, at + 8) : -1;
  if (low < 0xDC00 || low > 0xDFFF) {
    fail(token, std::min(at + 6, text_.size()), context,
         "invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF");
  }
  // Both halves of the pair are passed at once, six bytes each; otherwise the second would be
  // refused as a lone low surrogate.
  return at + 12;
}

// Checks the multi-byte character whose first byte is at `at`; returns where the string goes on.
std::size_t Scanner::utf8(std::size_t at, std::size_t token, std::string_view context) const {
  const core::Utf8Sequence sequence = core::utf8_sequence(text_, at);
  if (sequence.length == 0) fail(token, sequence.bad, context, "invalid string: ill-formed UTF-8 byte");
  return at + sequence.length;
}

// `written` must have come through `string()`: escapes are read here without bounds or validity
// checks.
void Scanner::decode(std::string_view written, std::string& out) {
  out.clear();
  // Enough for any result, as each escape shrinks: six bytes become at most three, and a pair's
  // twelve become four.
  out.reserve(written.size());
  for (std::size_t i = 0; i < written.size();) {
    const std::size_t backslash = written.find('\\', i);
    // With no backslash left, the huge count is clamped by `substr` and the whole remainder is
    // copied.
    out.append(written.substr(i, backslash - i));
    if (backslash == std::string_view::npos) break;
    const char kind = written[backslash + 1];
    i = backslash + 2;
    switch (kind) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        auto code = static_cast<std::uint32_t>(code_unit(written, i));
        i += 4;
        if (code >= 0xD800 && code <= 0xDBFF) {
          const auto low = static_cast<std::uint32_t>(code_unit(written, i + 2));
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        }
        append_utf8(out, code);
        break;
      }
      default:  // '"', '\\' and '/' stand for themselves
        out += kind;
    }
  }
}

// The cursor must be on a '-' or a digit; the first byte is read without a bounds check.
std::string_view Scanner::number(std::size_t limit, bool& integer, std::string_view context) {
  const std::size_t start = at_;
  const std::size_t size = text_.size();
  const auto digit_at = [&](std::size_t i) { return i < size && is_digit(text_[i]); };
  std::size_t i = start;
  // A run of digits, refused as soon as the number outgrows the limit rather than at its end.
  const auto digits = [&] {
    while (digit_at(i)) {
      if (++i - start > limit) too_long("a number", start);
    }
  };
  if (text_[i] == '-') ++i;
  // A leading zero stands alone: of "012" only "0" is taken, and the cursor is left on the '1' for
  // the caller to deal with.
  if (i < size && text_[i] == '0') {
    ++i;
  } else if (digit_at(i)) {
    digits();
  } else {
    fail(start, i, context, "invalid number; expected digit after '-'");
  }
  integer = true;
  if (i < size && text_[i] == '.') {
    integer = false;
    if (!digit_at(++i)) fail(start, i, context, "invalid number; expected digit after '.'");
    digits();
  }
  if (i < size && (text_[i] == 'e' || text_[i] == 'E')) {
    integer = false;
    ++i;
    if (i < size && (text_[i] == '+' || text_[i] == '-')) {
      if (!digit_at(++i)) fail(start, i, context, "invalid number; expected digit after exponent sign");
    } else if (!digit_at(i)) {
      fail(start, i, context, "invalid number; expected '+', '-', or digit after exponent");
    }
    digits();
  }
  // Catches "0" and "-0", the only numbers that end without a run through `digits()`.
  if (i - start > limit) too_long("a number", start);
  at_ = i;
  return text_.substr(start, i - start);
}

// Compares only the word's own bytes: "truex" passes here and leaves the cursor on the 'x'.
void Scanner::literal(std::string_view word, std::string_view context) {
  const std::size_t start = at_;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (start + i >= text_.size() || text_[start + i] != word[i]) fail(start, start + i, context, "invalid literal");
  }
  at_ = start + word.size();
}

// Uses a loop and a bit stack instead of recursion, so deep nesting cannot exhaust the call stack.
// In the switch, `continue` goes on to a nested value and `break` means a value is complete. For
// {"a":[1]}: push object, read key and colon, push array, read 1, then ']' and '}' pop both and
// the function returns.
void Scanner::skip_value() {
  // One bit per open bracket: true for an object.
  std::vector<bool> open;
  bool escaped = false;
  bool integer = false;
  for (;;) {
    // At a value.
    switch (next()) {
      case '{':
        advance();
        // An empty container is a complete value and is never pushed. This is the only place '}'
        // may stand where a key could; after a comma a key is required, so {"a":1,} is refused.
        if (next() == '}') {
          advance();
          break;
        }
        open.push_back(true);
        if (next() != '"') unexpected("object key", "string literal");
        string(std::string_view::npos, escaped, "object key");
        if (next() != ':') unexpected("object separator", "':'");
        advance();
        continue;
      case '[':
        advance();
        if (next() == ']') {
          advance();
          break;
        }
        open.push_back(false);
        continue;
      case '"':
        string(std::string_view::npos, escaped, "value");
        break;
      case 't':
        literal("true", "value");
        break;
      case 'f':
        literal("false", "value");
        break;
      case 'n':
        literal("null", "value");
        break;
      default:
        // `next()` also returns '\0' at the end, so the bound is checked before the byte is read
        // again.
        if (text_.size() > at_ && (text_[at_] == '-' || is_digit(text_[at_]))) {
          number(std::string_view::npos, integer, "value");
          break;
        }
        unexpected("value", "'[', '{', or a literal");
    }
    // After a value: the containers it closes, up to the next value.
    for (;;) {
      // Returns before `next()`, leaving the cursor directly after the value, with any white space
      // unread.
      if (open.empty()) return;
      const char c = next();
      if (c == ',') {
        advance();
        // An object's next key and colon are read here, so that the outer loop always resumes at a
        // value.
        if (open.back()) {
          if (next() != '"') unexpected("object key", "string literal");
          string(std::string_view::npos, escaped, "object key");
          if (next() != ':') unexpected("object separator", "':'");
          advance();
        }
        break;
      }
      // Only the innermost container's own bracket may close it, so [1} is refused.
      if (c != (open.back() ? '}' : ']')) unexpected(open.back() ? "object" : "array", open.back() ? "'}'" : "']'");
      advance();
      open.pop_back();
    }
  }
}

void Scanner::fail(std::size_t token, std::size_t at, std::string_view context, std::string_view detail) const {
  const std::size_t before = std::min(at, text_.size());
  std::size_t line_start = 0;
  if (before > 0) {
    if (const auto newline = text_.rfind('\n', before - 1); newline != std::string_view::npos) line_start = newline + 1;
  }
  const auto line = 1 + std::count(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(line_start), '\n');
  const std::size_t column = before - line_start + 1;
  throw ReadError(fmt::format("parse error at line {}, column {}: syntax error while parsing {} - {}; last read: '{}'",
                              line, column, context, detail, quote(token, before + 1)));
}

// Expects `next()` to have passed the white space already, so that trailing blanks count as the
// end of input.
void Scanner::unexpected(std::string_view context, std::string_view expected) const {
  if (at_end()) fail(at_, at_, context, fmt::format("unexpected end of input; expected {}", expected));
  fail(at_, at_, context, fmt::format("unexpected character; expected {}", expected));
}

void Scanner::too_long(std::string_view what, std::size_t at) {
  throw ReadError(fmt::format("parse error at byte {}: {} longer than {} KiB", at + 1, what, kMaxTokenBytes >> 10));
}

// The text from `token` up to `end` as an error quotes it, in whole characters (the one that
// begins at the last byte is quoted to its end): control characters written as "<U+000A>", a byte
// that begins no valid character as "<0xC2>", at most kQuotedTokenCharacters characters with a note
// counting as its length and never cut in half.
std::string Scanner::quote(std::size_t token, std::size_t end) const {
  end = std::min(end, text_.size());
  std::string out;
  std::size_t characters = 0;
  for (std::size_t i = token; i < end;) {
    const auto c = static_cast<unsigned char>(text_[i]);
    // `length` is the bytes taken from the text, `width` the characters written to the quote: a
    // newline is 1 and 8.
    std::size_t length = 1;
    std::size_t width = 1;
    bool invalid = false;
    if (c < 0x20) {
      width = 8;
    } else if (c >= 0x80) {
      length = core::utf8_sequence(text_, i).length;
      invalid = length == 0;
      if (invalid) {
        length = 1;
        width = 6;
      }
    }
    // Tested before anything is appended, so a note that does not fit is dropped whole: after 30
    // characters a newline would make 38, and the ellipsis is written instead.
    if (characters + width > kQuotedTokenCharacters) {
      out += "\u2026";
      break;
    }
    if (c < 0x20) {
      out += fmt::format("<U+{:04X}>", c);
    } else if (invalid) {
      out += fmt::format("<0x{:02X}>", c);
    } else {
      out.append(text_.substr(i, length));
    }
    characters += width;
    i += length;
  }
  return out;
}

}  // namespace api::json
