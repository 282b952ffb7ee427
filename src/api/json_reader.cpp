/*
 * Turns JSON text into a document in one pass and offers typed access to its objects. A reader
 * pulls tokens from the scanner and feeds a builder; a schema decides which members are built, and
 * without one everything is kept. Elements of a streamed array are built one at a time and handed
 * to a sink instead of joining the document. Errors inside the pass travel as ReadError and become
 * an error result at its end, while the accessors used afterwards throw ReadError to their caller.
 */
#include "api/json_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <vector>

#include "api/json_builder.h"

namespace api::json {
namespace {

// UTF-8 bytes after the first of a character have the form 10xxxxxx. token_head steps over them,
// so a cut never splits a character, which would make dump() throw in kind_of.
bool continues_character(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The first kQuotedTokenCharacters characters of a received token, with "…" when cut.
std::string token_head(std::string_view token) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < kQuotedTokenCharacters && at < token.size(); ++n) {
    ++at;
    while (at < token.size() && continues_character(token[at])) ++at;
  }
  if (at == token.size()) return std::string(token);
  std::string head(token.substr(0, at));
  head += "\u2026";
  return head;
}

// Describes a value for the "invalid type" messages. A string is shortened first and then dumped
// as JSON, so quotes and control characters in it appear escaped.
std::string kind_of(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.dump());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", value.dump());
    case Json::value_t::string:
      return fmt::format("string {}", Json(token_head(value.get_ref<const std::string&>())).dump());
    case Json::value_t::array:
      return "a sequence";
    case Json::value_t::object:
      return "a map";
    default:
      return "a value of another kind";
  }
}

// Reads the text by a schema into a document. What the schema reads is built and counted; every
// other member is stepped over by the scanner.
class Reader {
 public:
  Reader(std::string_view text, Json& result, const ElementSink* on_element, std::size_t max_held)
      : scan_(text), rest_(result), on_element_(on_element), max_held_(max_held) {}

  void document(const Schema* schema) {
    value(schema);
    // The scanner's '\0' stands for the end of the text. It cannot be confused with a received
    // byte, because parse() refuses any text that holds a NUL.
    if (scan_.next() != '\0') scan_.unexpected("value", "end of input");
  }

 private:
  // All building goes through here, so the same reading code fills either the document or the
  // streamed element in progress.
  Builder& build() { return in_element_ ? *element_builder_ : rest_; }

  // The budget limits what is held at one time, not the length of the text: each streamed element
  // starts again from zero, and skipped members cost nothing. With a budget of 3 the fourth value
  // throws.
  void count() {
    std::size_t& held = in_element_ ? element_held_ : rest_held_;
    if (++held > max_held_) throw ReadError(fmt::format("more than {} values", max_held_));
  }

  // The value that starts at the next token, read by `schema` (null: kept whole).
  void value(const Schema* schema) {
    const char c = scan_.next();
    if (schema != nullptr) {
      // Recursion follows the schema, so received text cannot nest it deeper than the schema does.
      // A value of another kind than the schema expects is kept whole below, and the accessors can
      // then name the wrong type.
      if (c == '{' && schema->elements == nullptr) return object(*schema);
      if (c == '[' && schema->elements != nullptr) return array(*schema);
    }
    whole_value();
  }

  void object(const Schema& schema) {
    count();
    scan_.advance();
    build().start_object();
    // An empty object is settled before the loop, which demands a name each time round. That is
    // also why a comma before the closing brace is refused.
    if (scan_.next() == '}') {
      scan_.advance();
      build().end();
      return;
    }
    for (;;) {
      const std::string_view name = key();
      const auto member = std::find_if(schema.members.begin(), schema.members.end(),
                                       [&](const SchemaMember& m) { return m.name == name; });
      if (member == schema.members.end()) {
        scan_.skip_value();
      } else if (build().key(name)) {
        // The record refuses the body by the mark; what was repeated is not needed for that.
        scan_.skip_value();
        // The mark itself is a null member of the document, so each repeat costs one value of the
        // budget.
        count();
      } else {
        // The name may be a view of name_, which a nested key can overwrite, so it must not be
        // used after this call.
        value(member->value);
      }
      if (!after_member()) return;
    }
  }

  void array(const Schema& schema) {
    count();
    scan_.advance();
    build().start_array();
    if (scan_.next() == ']') {
      scan_.advance();
      build().end();
      return;
    }
    for (;;) {
      // Streamed elements never enter the document, where their array stays empty. A streamed
      // array inside an element is built into that element, as only one element can be in
      // progress.
      if (schema.streamed && on_element_ != nullptr && !in_element_) {
        element(*schema.elements);
      } else {
        value(schema.elements);
      }
      const char c = scan_.next();
      if (c != ',' && c != ']') scan_.unexpected("array", "']'");
      scan_.advance();
      if (c == ']') {
        build().end();
        return;
      }
    }
  }

  // One element of the streamed array, built apart and handed on.
  void element(const Schema& schema) {
    // The element must be emptied before a builder is set on it, and the flag raised only once
    // both are ready, since build() and count() switch over with it.
    element_ = Json();
    element_builder_.emplace(element_);
    element_held_ = 0;
    in_element_ = true;
    value(&schema);
    in_element_ = false;
    // The builder points into the element, so it goes before the sink receives the value.
    element_builder_.reset();
    (*on_element_)(element_);
    element_ = Json();  // gives its memory back before the next one
  }

  // The member name at the next token and its ':'.
  std::string_view key() {
    if (scan_.next() != '"') scan_.unexpected("object key", "string literal");
    bool escaped = false;
    std::string_view name = scan_.string(kMaxTokenBytes, escaped, "object key");
    if (escaped) {
      Scanner::decode(name, name_);
      name = name_;
    }
    if (scan_.next() != ':') scan_.unexpected("object separator", "':'");
    scan_.advance();
    return name;
  }

  // After a member of an object: true when another follows, false when the object ended.
  bool after_member() {
    const char c = scan_.next();
    if (c == ',') {
      scan_.advance();
      return true;
    }
    if (c != '}') scan_.unexpected("object", "'}'");
    scan_.advance();
    build().end();
    return false;
  }

  // A value kept whole: built without recursion, so that its depth is bounded by the value budget
  // alone.
  void whole_value() {
    // The outer loop starts a value, the inner one closes what ended with it. For [1,{"a":2}]: '['
    // is pushed, 1 is read, ',' leads back out, '{' is pushed and its name read, 2 is read, then
    // '}' and ']' pop both and the empty stack returns.
    std::vector<bool> open;  // true: an object
    for (;;) {
      const char c = scan_.next();
      if (c == '{' || c == '[') {
        count();
        scan_.advance();
        const bool is_object = c == '{';
        is_object ? build().start_object() : build().start_array();
        // An empty container is complete at once; it is never pushed and goes on to the inner loop
        // like a scalar.
        if (scan_.next() == (is_object ? '}' : ']')) {
          scan_.advance();
          build().end();
        } else {
          open.push_back(is_object);
          if (is_object) whole_key();
          continue;
        }
      } else {
        scalar(c);
      }
      for (;;) {
        if (open.empty()) return;
        const char after = scan_.next();
        if (after == ',') {
          scan_.advance();
          if (open.back()) whole_key();
          break;
        }
        if (after != (open.back() ? '}' : ']')) {
          scan_.unexpected(open.back() ? "object" : "array", open.back() ? "'}'" : "']'");
        }
        scan_.advance();
        build().end();
        open.pop_back();
      }
    }
  }

  // The repeat flag is ignored here: the builder has already put the mark in place, the repeated
  // value is read into it, and Object::find refuses the name later.
  void whole_key() { build().key(key()); }

  void scalar(char c) {
    // Counted before the token is read, so a value over the budget is never copied.
    count();
    bool flag = false;
    switch (c) {
      case '"': {
        const std::string_view written = scan_.string(kMaxTokenBytes, flag, "value");
        std::string text;
        if (flag) {
          Scanner::decode(written, text);
        } else {
          text.assign(written);
        }
        build().value(Json(std::move(text)));
        return;
      }
      case 't':
        scan_.literal("true", "value");
        build().value(Json(true));
        return;
      case 'f':
        scan_.literal("false", "value");
        build().value(Json(false));
        return;
      case 'n':
        scan_.literal("null", "value");
        build().value(Json());
        return;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return number();
        scan_.unexpected("value", "'[', '{', or a literal");
    }
  }

  // An integer in the signed or unsigned 64-bit range stays one; anything else is a double.
  void number() {
    bool integer = false;
    const std::string_view written = scan_.number(kMaxTokenBytes, integer, "value");
    const char* const first = written.data();
    const char* const last = first + written.size();
    // An integer that fits neither type falls through to the double below: 18446744073709551616,
    // one past the unsigned maximum, is kept as a rounded floating point value.
    if (integer) {
      if (written.front() == '-') {
        std::int64_t v = 0;
        if (std::from_chars(first, last, v).ec == std::errc()) {
          build().value(Json(v));
          return;
        }
      } else {
        std::uint64_t v = 0;
        if (std::from_chars(first, last, v).ec == std::errc()) {
          build().value(Json(v));
          return;
        }
      }
    }
    double v = 0;
    // The same error code covers too large and too small. 1e400 throws, while 1e-400 becomes 0.0
    // and -1e-400 becomes -0.0.
    if (std::from_chars(first, last, v).ec == std::errc::result_out_of_range) {
      if (!underflows(written)) {
        throw ReadError(fmt::format("number overflow parsing '{}'", token_head(written)));
      }
      v = written.front() == '-' ? -0.0 : 0.0;
    }
    build().value(Json(v));
  }

  // Whether a number out of the double's range is too small rather than too large: its first
  // significant digit stands after the decimal point, counting the exponent.
  static bool underflows(std::string_view written) {
    const std::size_t exponent_at = written.find_first_of("eE");
    const std::string_view mantissa = written.substr(0, exponent_at);
    long long exponent = 0;
    if (exponent_at != std::string_view::npos) {
      std::string_view digits = written.substr(exponent_at + 1);
      const bool negative = digits.front() == '-';
      if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
      if (std::from_chars(digits.data(), digits.data() + digits.size(), exponent).ec != std::errc()) {
        // An exponent too long for the type still has to decide by its sign. Half the maximum is
        // ample for that and leaves room to add the place below without overflow.
        exponent = std::numeric_limits<long long>::max() / 2;
      }
      if (negative) exponent = -exponent;
    }
    const std::size_t first = mantissa.find_first_of("123456789");
    // A mantissa of zeros is zero whatever its exponent.
    if (first == std::string_view::npos) return true;
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    // Counts digits before the point from the first significant one, or minus the zeros after the
    // point: 123.4 gives 3, 0.00012 gives -3. So 1e-400 ends at 1 - 400 = -399, too small, and
    // 0.001e400 at -2 + 400 = 398, too large.
    const long long place =
        first < point ? static_cast<long long>(point - first) : -static_cast<long long>(first - point - 1);
    return place + exponent <= 0;
  }

  Scanner scan_;
  Builder rest_;
  const ElementSink* on_element_;
  std::size_t max_held_;
  std::size_t rest_held_ = 0;
  std::string name_;

  bool in_element_ = false;
  Json element_;
  // Optional because a Builder is bound to its root by reference and cannot be assigned; each
  // element gets a new one.
  std::optional<Builder> element_builder_;
  std::size_t element_held_ = 0;
};

core::Result<Json> parse(std::string_view text, const Schema* schema, const ElementSink* on_element,
                         std::size_t max_held) {
  // A raw NUL is never valid JSON anywhere; refused before any of the text is read.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    // The position is counted from one: a NUL at the very start is reported as byte 1.
    return core::AppError::msg(fmt::format("parse error at byte {}: syntax error - a NUL byte", nul + 1));
  }
  try {
    Json result;
    Reader reader(text, result, on_element, max_held);
    reader.document(schema);
    return result;
  } catch (const ReadError& e) {
    // The partial document is dropped, but elements already given to the sink are not taken back;
    // a caller must not take them for a complete set until the parse has succeeded.
    return core::AppError::msg(e.what());
  }
}

}  // namespace

core::Result<Json> parse_document(std::string_view text, std::size_t max_held) {
  return parse(text, nullptr, nullptr, max_held);
}

// With a null sink, a streamed array is kept in the document like any other.
core::Result<Json> parse_read(std::string_view text, const Schema& schema, const ElementSink* on_element,
                              std::size_t max_held) {
  return parse(text, &schema, on_element, max_held);
}

std::int64_t read_int(const Json& value, std::string_view what) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned()) {
      const auto u = value.get<Json::number_unsigned_t>();
      // Large positive integers are stored unsigned, and the cast would turn 9223372036854775808
      // into a negative number.
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        throw ReadError(fmt::format("invalid value: integer `{}` for {}, expected i64", u, what));
      }
      return static_cast<std::int64_t>(u);
    }
    return value.get<std::int64_t>();
  }
  throw ReadError(fmt::format("invalid type: {} for {}, expected i64", kind_of(value), what));
}

std::string read_text(const Json& value, std::string_view what) {
  if (!value.is_string())
    throw ReadError(fmt::format("invalid type: {} for {}, expected a string", kind_of(value), what));
  return value.get<std::string>();
}

Object::Object(const Json& value, std::string_view record) : value_(value), record_(record) {
  if (!value.is_object()) {
    throw ReadError(fmt::format("invalid type: {}, expected struct {}", kind_of(value), record));
  }
}

const Json* Object::find(std::string_view name) const {
  // Looked at first, so {"a":1,"a":2} throws for "a" instead of quietly giving 1. A repeat is
  // noticed only when its name is asked for.
  if (value_.contains(repeated_name(name))) {
    throw ReadError(fmt::format("duplicate field `{}` in {}", name, record_));
  }
  const auto it = value_.find(std::string(name));
  return it == value_.end() ? nullptr : &*it;
}

// A null member counts as present here; the typed readers then refuse it as an invalid type, not
// as missing.
const Json& Object::required(std::string_view name) const {
  const Json* member = find(name);
  if (member == nullptr) throw ReadError(fmt::format("missing field `{}` in {}", name, record_));
  return *member;
}

// Missing and null are the same to the optional readers.
const Json* Object::optional(std::string_view name) const {
  const Json* member = find(name);
  return member == nullptr || member->is_null() ? nullptr : member;
}

std::int64_t Object::required_int(std::string_view name) const {
  return read_int(required(name), fmt::format("field `{}`", name));
}

std::string Object::required_text(std::string_view name) const {
  return read_text(required(name), fmt::format("field `{}`", name));
}

std::optional<std::int64_t> Object::optional_int(std::string_view name) const {
  const Json* member = optional(name);
  if (member == nullptr) return std::nullopt;
  return read_int(*member, fmt::format("field `{}`", name));
}

std::optional<std::string> Object::optional_text(std::string_view name) const {
  const Json* member = optional(name);
  if (member == nullptr) return std::nullopt;
  return read_text(*member, fmt::format("field `{}`", name));
}

// The fallback stands in for a missing member only. This goes through find(), not optional(), so
// an explicit null throws as an invalid type; text_or keeps the same rule.
std::int64_t Object::int_or(std::string_view name, std::int64_t fallback) const {
  const Json* member = find(name);
  if (member == nullptr) return fallback;
  return read_int(*member, fmt::format("field `{}`", name));
}

std::string Object::text_or(std::string_view name, std::string_view fallback) const {
  const Json* member = find(name);
  if (member == nullptr) return std::string(fallback);
  return read_text(*member, fmt::format("field `{}`", name));
}

}  // namespace api::json
