#include "api/json_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <vector>

namespace api::json {
namespace {

// Prefix of the name under which a repeated member is kept. A listed member never starts with a
// NUL; a received name that does (written as \u0000) is stored with one more NUL in front, so no
// received name can pose as a marked one.
constexpr std::string_view kRepeatedMark("\0repeated:", 10);

std::string repeated_name(std::string_view name) {
  std::string marked(kRepeatedMark);
  marked.append(name);
  return marked;
}

bool continues_character(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The first kQuotedTokenCharacters characters of a received token, with "…" when cut. The library
// writes a control character of a token it quotes as "<U+001F>"; such a note is not cut in half.
std::string token_head(std::string_view token) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < kQuotedTokenCharacters && at < token.size(); ++n) {
    ++at;
    while (at < token.size() && continues_character(token[at])) ++at;
  }
  if (at == token.size()) return std::string(token);
  if (const auto open = token.rfind('<', at - 1); open != std::string_view::npos && at - open < 8 &&
                                                  token.substr(open).starts_with("<U+") &&
                                                  token.find('>', open) >= at) {
    at = open;
  }
  std::string head(token.substr(0, at));
  head += "\u2026";
  return head;
}

bool in_number(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

std::string too_long(std::string_view what, std::size_t at) {
  return fmt::format("parse error at byte {}: {} longer than {} KiB", at + 1, what, kMaxTokenBytes >> 10);
}

// The first string (a member name is one) or number of the raw text longer than kMaxTokenBytes,
// found before the library's reader copies any of it. A string still open at the end counts to
// the end.
std::optional<std::string> first_long_token(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '"') {
      const std::size_t open = i;
      // Finds the closing quote, the next quote not escaped by an odd run of backslashes, within
      // the reach of the longest string allowed.
      const std::size_t reach = std::min(text.size(), open + 2 + kMaxTokenBytes);
      std::size_t close = open;
      for (;;) {
        const void* quote = std::memchr(text.data() + close + 1, '"', reach - close - 1);
        if (quote == nullptr) {
          close = reach;
          break;
        }
        close = static_cast<std::size_t>(static_cast<const char*>(quote) - text.data());
        std::size_t backslashes = 0;
        while (text[close - 1 - backslashes] == '\\') ++backslashes;
        if (backslashes % 2 == 0) break;
      }
      if (close - open - 1 > kMaxTokenBytes) return too_long("a string", open);
      i = close + 1;
    } else if (in_number(text[i])) {
      const std::size_t start = i;
      while (i < text.size() && in_number(text[i])) {
        if (++i - start > kMaxTokenBytes) return too_long("a number", start);
      }
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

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

// Builds the document through the library's DOM builder and watches the member names of every
// open object on the way. The elements of the streamed array, if any, are built one at a time by a
// builder of their own and handed on.
class StrictBuilder {
 public:
  StrictBuilder(Json& result, std::span<const std::string_view> path, const ElementSink* on_element,
                std::size_t max_held)
      : rest_(result, false), path_(path), on_element_(on_element), max_held_(max_held) {}

  bool null() {
    return scalar([](auto& dom) { return dom.null(); });
  }
  bool boolean(bool v) {
    return scalar([&](auto& dom) { return dom.boolean(v); });
  }
  bool number_integer(Json::number_integer_t v) {
    return scalar([&](auto& dom) { return dom.number_integer(v); });
  }
  bool number_unsigned(Json::number_unsigned_t v) {
    return scalar([&](auto& dom) { return dom.number_unsigned(v); });
  }
  bool number_float(Json::number_float_t v, const Json::string_t& s) {
    return scalar([&](auto& dom) { return dom.number_float(v, s); });
  }
  bool string(Json::string_t& v) {
    return scalar([&](auto& dom) { return dom.string(v); });
  }
  bool binary(Json::binary_t& v) {
    return scalar([&](auto& dom) { return dom.binary(v); });
  }
  bool start_object(std::size_t n) {
    const int reached = take_pending();
    if (!begin_value()) return false;
    frames_.push_back(Frame{reached >= 0 && static_cast<std::size_t>(reached) < path_.size() ? reached : -1, false});
    names_.emplace_back();
    if (in_element_) ++element_depth_;
    return dom().start_object(n);
  }
  bool key(Json::string_t& name) {
    const Frame& frame = frames_.back();
    pending_ = frame.reached >= 0 && path_[static_cast<std::size_t>(frame.reached)] == name ? frame.reached + 1 : -1;
    if (!names_.back().insert(name).second) {
      std::string marked = repeated_name(name);
      return dom().key(marked);
    }
    if (name.starts_with('\0')) {
      std::string kept = '\0' + name;
      return dom().key(kept);
    }
    return dom().key(name);
  }
  bool end_object() {
    names_.pop_back();
    return end_container(dom().end_object());
  }
  bool start_array(std::size_t n) {
    const int reached = take_pending();
    if (!begin_value()) return false;
    const bool streamed =
        on_element_ != nullptr && !in_element_ && reached >= 0 && static_cast<std::size_t>(reached) == path_.size();
    frames_.push_back(Frame{-1, streamed});
    if (in_element_) ++element_depth_;
    return dom().start_array(n);
  }
  bool end_array() { return end_container(dom().end_array()); }
  bool parse_error(std::size_t, const std::string& last_token, const nlohmann::detail::exception& ex) {
    error_ = ex.what();
    // The library's texts start with an internal tag such as "[json.exception.parse_error.101] ".
    if (const auto pos = error_.find("] "); error_.starts_with("[json.exception") && pos != std::string::npos) {
      error_.erase(0, pos + 2);
    }
    // ... and quote the token they stopped in whole ("last read: '…'", "number overflow parsing '…'").
    if (std::string head = token_head(last_token); head != last_token) {
      if (const auto at = error_.find(last_token); at != std::string::npos) error_.replace(at, last_token.size(), head);
    }
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  using Dom = nlohmann::detail::json_sax_dom_parser<Json>;

  struct Frame {
    int reached = -1;  // an object: how many names of the path lead to it; -1 off the path
    bool streamed = false;
  };

  Dom& dom() { return in_element_ ? *element_dom_ : rest_; }

  // What the value about to start reaches on the path: the top-level value is its start.
  int take_pending() {
    const int reached = frames_.empty() ? 0 : pending_;
    pending_ = -1;
    return reached;
  }

  // Counts the value against the budget of its builder; a value straight inside the streamed array
  // starts an element.
  bool begin_value() {
    if (!in_element_ && !frames_.empty() && frames_.back().streamed) {
      element_ = Json();
      element_dom_.emplace(element_, false);
      element_held_ = 0;
      in_element_ = true;
    }
    std::size_t& held = in_element_ ? element_held_ : rest_held_;
    if (++held > max_held_) {
      error_ = fmt::format("more than {} values", max_held_);
      return false;
    }
    return true;
  }

  template <typename Event>
  bool scalar(Event event) {
    if (!begin_value()) return false;
    if (!event(dom())) return false;
    return in_element_ && element_depth_ == 0 ? finish_element() : true;
  }

  bool end_container(bool ok) {
    frames_.pop_back();
    if (!ok) return false;
    if (!in_element_) return true;
    return --element_depth_ == 0 ? finish_element() : true;
  }

  bool finish_element() {
    in_element_ = false;
    element_dom_.reset();
    try {
      (*on_element_)(element_);
    } catch (const ReadError& e) {
      error_ = e.what();
      return false;
    }
    element_ = Json();  // gives its memory back before the next one
    return true;
  }

  Dom rest_;
  std::span<const std::string_view> path_;
  const ElementSink* on_element_;
  std::size_t max_held_;
  std::size_t rest_held_ = 0;

  std::vector<Frame> frames_;
  std::vector<std::set<std::string, std::less<>>> names_;
  int pending_ = -1;  // what the member whose name was read last reaches on the path

  bool in_element_ = false;
  int element_depth_ = 0;
  Json element_;
  std::optional<Dom> element_dom_;
  std::size_t element_held_ = 0;

  std::string error_;
};

core::Result<Json> parse(std::string_view text, std::span<const std::string_view> path, const ElementSink* on_element,
                         std::size_t max_held) {
  // The library's reader takes a NUL byte for the end of the input and would accept a body cut
  // short there; a raw NUL is never valid JSON anywhere.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    return core::AppError::msg(fmt::format("parse error at byte {}: syntax error - a NUL byte", nul + 1));
  }
  if (auto refused = first_long_token(text)) return core::AppError::msg(std::move(*refused));
  Json result;
  StrictBuilder builder(result, path, on_element, max_held);
  // strict: the whole input must be one value followed by nothing but white space.
  const bool ok = Json::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, true);
  if (!ok) return core::AppError::msg(builder.error().empty() ? "invalid JSON" : builder.error());
  return result;
}

}  // namespace

core::Result<Json> parse_document(std::string_view text, std::size_t max_held) {
  return parse(text, {}, nullptr, max_held);
}

core::Result<Json> parse_streamed(std::string_view text, std::span<const std::string_view> path,
                                  const ElementSink& on_element, std::size_t max_held) {
  return parse(text, path, &on_element, max_held);
}

std::int64_t read_int(const Json& value, std::string_view what) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned()) {
      const auto u = value.get<Json::number_unsigned_t>();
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
  if (value_.contains(repeated_name(name))) {
    throw ReadError(fmt::format("duplicate field `{}` in {}", name, record_));
  }
  const auto it = value_.find(std::string(name));
  return it == value_.end() ? nullptr : &*it;
}

const Json& Object::required(std::string_view name) const {
  const Json* member = find(name);
  if (member == nullptr) throw ReadError(fmt::format("missing field `{}` in {}", name, record_));
  return *member;
}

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
