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
// open object on the way.
class StrictBuilder {
 public:
  explicit StrictBuilder(Json& result) : dom_(result, false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) { return dom_.number_float(v, s); }
  bool string(Json::string_t& v) { return dom_.string(v); }
  bool binary(Json::binary_t& v) { return dom_.binary(v); }
  bool start_object(std::size_t n) {
    names_.emplace_back();
    return dom_.start_object(n);
  }
  bool key(Json::string_t& name) {
    if (!names_.back().insert(name).second) {
      std::string marked = repeated_name(name);
      return dom_.key(marked);
    }
    if (name.starts_with('\0')) {
      std::string kept = '\0' + name;
      return dom_.key(kept);
    }
    return dom_.key(name);
  }
  bool end_object() {
    names_.pop_back();
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return dom_.start_array(n); }
  bool end_array() { return dom_.end_array(); }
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
  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  std::vector<std::set<std::string, std::less<>>> names_;
  std::string error_;
};

}  // namespace

core::Result<Json> parse_document(std::string_view text) {
  // The library's reader takes a NUL byte for the end of the input and would accept a body cut
  // short there; a raw NUL is never valid JSON anywhere.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    return core::AppError::msg(fmt::format("parse error at byte {}: syntax error - a NUL byte", nul + 1));
  }
  Json result;
  StrictBuilder builder(result);
  // strict: the whole input must be one value followed by nothing but white space.
  const bool ok = Json::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, true);
  if (!ok) return core::AppError::msg(builder.error().empty() ? "invalid JSON" : builder.error());
  return result;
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
