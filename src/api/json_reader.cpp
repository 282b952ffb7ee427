#include "api/json_reader.h"

#include <fmt/format.h>

#include <limits>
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
      return fmt::format("string {}", value.dump());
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
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = ex.what();
    // The library's texts start with an internal tag such as "[json.exception.parse_error.101] ".
    if (const auto pos = error_.find("] "); error_.starts_with("[json.exception") && pos != std::string::npos) {
      error_.erase(0, pos + 2);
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
