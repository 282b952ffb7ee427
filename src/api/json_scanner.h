#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

// The tokens of a strict JSON text, read in place. Nothing here copies more of the text than the
// caller asks for: a value can be stepped over whole, however long, at the cost of one bit per
// open bracket; an error quotes at most a few dozen characters around where it stopped.
namespace api::json {

// The longest string, member name or number a value that is kept may hold, in bytes of its text
// (a string's between its quotes, escapes as written). The longest field a record reads is a few
// hundred bytes.
inline constexpr std::size_t kMaxTokenBytes = std::size_t{64} << 10;

// The most of a received token (a string, a number, the text at a syntax error) an error quotes,
// in characters; "…" marks a cut.
inline constexpr std::size_t kQuotedTokenCharacters = 32;

// An answer that does not read: thrown by the scanner and the record readers, and turned into an
// AppError at the parse's edge.
class ReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Scanner {
 public:
  // A UTF-8 byte order mark at the start is passed over.
  explicit Scanner(std::string_view text);

  // Passes white space; the next byte, or '\0' at the end (a NUL byte is refused before scanning).
  char next();
  void advance() { ++at_; }
  bool at_end() const { return at_ >= text_.size(); }

  // The string that starts at the present quote, as written between its quotes; `escaped` tells
  // whether it holds escapes. Longer than `limit` bytes: refused at its quote.
  std::string_view string(std::size_t limit, bool& escaped, std::string_view context);
  // A string read by string() with its escapes resolved.
  static void decode(std::string_view written, std::string& out);

  // The number that starts here, as written; `integer` when it has neither fraction nor exponent.
  std::string_view number(std::size_t limit, bool& integer, std::string_view context);

  // `true`, `false` or `null`, whichever starts here (the first byte is 't', 'f' or 'n').
  void literal(std::string_view word, std::string_view context);

  // Steps over the value that starts here, checking it as strictly as one that is read.
  void skip_value();

  // Ends the scan with a syntax error at `at` in the token that starts at `token`.
  [[noreturn]] void fail(std::size_t token, std::size_t at, std::string_view context, std::string_view detail) const;
  // Ends it with an error about the next token: "unexpected …; expected …".
  [[noreturn]] void unexpected(std::string_view context, std::string_view expected) const;
  // A token longer than the caller keeps, at its first byte.
  [[noreturn]] static void too_long(std::string_view what, std::size_t at);
  std::size_t position() const { return at_; }

 private:
  std::size_t escape(std::size_t at, std::size_t token, std::string_view context) const;
  std::size_t utf8(std::size_t at, std::size_t token, std::string_view context) const;
  std::string quote(std::size_t token, std::size_t end) const;

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace api::json
