#include "config/toml_mapping.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "core/logging.h"
#include "core/quote.h"

namespace config {
namespace {

auto logger() {
  return core::log::module("config::settings");
}

// A mapping failure: the message and where in the document it happened.
struct MapError {
  std::string message;
  toml::source_region where;
};

template <typename T>
using Mapped = std::variant<T, MapError>;

// A found text as the error messages show it: in double quotes, with `\\`, `\"`, `\n`, `\r`, `\t`,
// `\0` and `\u{..}` for the other control characters.
std::string quoted_for_message(std::string_view text) {
  return core::quote(text, core::QuoteStyle::message);
}

// A found number in plain decimal, shortest form that reads back, always with a decimal point
// ("10.0", "0.0000001"); "inf", "-inf" and "NaN" as they are.
std::string float_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // The shortest text that reads back, e.g. "-1.25", "10" or "1e-07".
  std::string text = fmt::format("{}", v);
  const bool negative = text[0] == '-';
  if (negative) text.erase(0, 1);
  const std::size_t e = text.find('e');
  const int exponent = e == std::string::npos ? 0 : std::stoi(text.substr(e + 1));
  const std::string mantissa = text.substr(0, e);
  const std::size_t dot = mantissa.find('.');
  std::string digits = mantissa;
  std::erase(digits, '.');
  // The decimal point goes after `point` digits.
  long point = static_cast<long>(dot == std::string::npos ? mantissa.size() : dot) + exponent;
  while (digits.size() > 1 && digits[0] == '0') {
    digits.erase(0, 1);
    --point;
  }
  std::string out = negative ? "-" : "";
  if (point <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::string describe(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string:
      return "string " + quoted_for_message(*node.value<std::string>());
    case toml::node_type::integer:
      return fmt::format("integer `{}`", *node.value<std::int64_t>());
    case toml::node_type::floating_point:
      return fmt::format("floating point `{}`", float_text(*node.value<double>()));
    case toml::node_type::boolean:
      return fmt::format("boolean `{}`", *node.value<bool>());
    case toml::node_type::array:
      return "sequence";
    case toml::node_type::table:
      return "map";
    default: {
      std::ostringstream out;
      if (auto dt = node.value<toml::date_time>()) {
        out << *dt;
      } else if (auto d = node.value<toml::date>()) {
        out << *d;
      } else if (auto t = node.value<toml::time>()) {
        out << *t;
      }
      return fmt::format("datetime `{}`", out.str());
    }
  }
}

MapError invalid_type(const toml::node& node, std::string_view expected) {
  return {fmt::format("invalid type: {}, expected {}", describe(node), expected), node.source()};
}

// Converts one value into a field; returns an error or nothing.
std::optional<MapError> read_value(const toml::node& node, std::string& out) {
  if (!node.is_string()) return invalid_type(node, "a string");
  out = *node.value<std::string>();
  return std::nullopt;
}

std::optional<MapError> read_value(const toml::node& node, bool& out) {
  if (!node.is_boolean()) return invalid_type(node, "a boolean");
  out = *node.value<bool>();
  return std::nullopt;
}

template <typename U>
requires std::is_unsigned_v<U> std::optional<MapError> read_value(const toml::node& node, U& out) {
  constexpr std::string_view name = sizeof(U) == 1 ? "u8" : sizeof(U) == 2 ? "u16" : sizeof(U) == 4 ? "u32" : "u64";
  if (!node.is_integer()) return invalid_type(node, name);
  const std::int64_t v = *node.value<std::int64_t>();
  if (v < 0 || static_cast<std::uint64_t>(v) > std::numeric_limits<U>::max()) {
    return MapError{fmt::format("invalid value: integer `{}`, expected {}", v, name), node.source()};
  }
  out = static_cast<U>(v);
  return std::nullopt;
}

template <typename T>
std::optional<MapError> read_value(const toml::node& node, std::optional<T>& out) {
  T inner{};
  if (auto err = read_value(node, inner)) return err;
  out = std::move(inner);
  return std::nullopt;
}

// One key of a section: its name, whether it must be present, and how to read it.
template <typename Section>
struct Field {
  std::string_view name;
  bool required;
  std::function<std::optional<MapError>(const toml::node&, Section&)> read;
};

template <typename Section, typename Member>
Field<Section> field(std::string_view name, Member Section::*member, bool required = false) {
  return {name, required, [member](const toml::node& n, Section& s) { return read_value(n, s.*member); }};
}

// Entries of a table in document order (toml++ iterates alphabetically).
std::vector<std::pair<std::string_view, const toml::node*>> in_document_order(const toml::table& table) {
  std::vector<std::pair<std::string_view, const toml::node*>> entries;
  for (const auto& [key, node] : table) entries.emplace_back(key.str(), &node);
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const auto& pa = a.second->source().begin;
    const auto& pb = b.second->source().begin;
    return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
  });
  return entries;
}

template <typename Section>
Mapped<Section> read_section(const toml::node& node, std::string_view struct_name,
                             const std::vector<Field<Section>>& fields, Section defaults = {}) {
  const toml::table* table = node.as_table();
  if (table == nullptr) return invalid_type(node, fmt::format("struct {}", struct_name));
  Section out = std::move(defaults);
  std::vector<bool> seen(fields.size(), false);
  for (const auto& [key, value] : in_document_order(*table)) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].name != key) continue;
      if (auto err = fields[i].read(*value, out)) return *err;
      seen[i] = true;
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !seen[i])
      return MapError{fmt::format("missing field `{}`", fields[i].name), node.source()};
  }
  return out;
}

Mapped<TerminalSettings> read_terminal(const toml::node& n) {
  return read_section<TerminalSettings>(
      n, "TerminalSettings",
      {field("id", &TerminalSettings::id, true), field("name", &TerminalSettings::name, true),
       field("company", &TerminalSettings::company, true),
       field("identifier_salt", &TerminalSettings::identifier_salt)});
}

Mapped<ApiSettings> read_api(const toml::node& n) {
  return read_section<ApiSettings>(
      n, "ApiSettings",
      {field("base_url", &ApiSettings::base_url, true), field("api_key", &ApiSettings::api_key, true),
       field("timeout_seconds", &ApiSettings::timeout_seconds),
       field("sync_interval_seconds", &ApiSettings::sync_interval_seconds)});
}

Mapped<HardwareSettings> read_hardware(const toml::node& n) {
  using H = HardwareSettings;
  return read_section<H>(
      n, "HardwareSettings",
      {field("fingerprint_uart", &H::fingerprint_uart), field("fingerprint_baud", &H::fingerprint_baud),
       field("fingerprint_wakeup_pin", &H::fingerprint_wakeup_pin), field("nfc_spi_bus", &H::nfc_spi_bus),
       field("nfc_spi_cs", &H::nfc_spi_cs), field("nfc_spi_speed", &H::nfc_spi_speed),
       field("nfc_irq_pin", &H::nfc_irq_pin), field("nfc_rst_pin", &H::nfc_rst_pin),
       field("buzzer_pin", &H::buzzer_pin), field("buzzer_enabled", &H::buzzer_enabled)});
}

Mapped<AuthSettings> read_auth(const toml::node& n) {
  using A = AuthSettings;
  return read_section<A>(
      n, "AuthSettings",
      {field("fingerprint_enabled", &A::fingerprint_enabled), field("nfc_enabled", &A::nfc_enabled),
       field("pin_enabled", &A::pin_enabled), field("session_timeout_seconds", &A::session_timeout_seconds),
       field("admin_pin_hash", &A::admin_pin_hash)});
}

Mapped<UiSettings> read_ui(const toml::node& n) {
  using U = UiSettings;
  return read_section<U>(
      n, "UiSettings",
      {field("show_logo", &U::show_logo), field("logo_path", &U::logo_path), field("primary_color", &U::primary_color),
       field("success_duration_ms", &U::success_duration_ms), field("brightness", &U::brightness),
       field("language", &U::language)});
}

Mapped<SupportSettings> read_support(const toml::node& n) {
  using S = SupportSettings;
  return read_section<S>(
      n, "SupportSettings",
      {field("enabled", &S::enabled), field("vps_host", &S::vps_host), field("vps_port", &S::vps_port),
       field("vps_user", &S::vps_user), field("ssh_key_path", &S::ssh_key_path),
       field("registration_key_path", &S::registration_key_path)});
}

template <typename T>
std::optional<MapError> assign(Mapped<T>&& mapped, T& out) {
  if (auto* err = std::get_if<MapError>(&mapped)) return std::move(*err);
  out = std::move(std::get<T>(mapped));
  return std::nullopt;
}

Mapped<Settings> read_settings(const toml::table& root) {
  Settings s;
  bool seen[5] = {};
  static constexpr std::string_view kRequired[5] = {"terminal", "api", "hardware", "auth", "ui"};
  for (const auto& [key, node] : in_document_order(root)) {
    std::optional<MapError> err;
    if (key == "terminal") {
      err = assign(read_terminal(*node), s.terminal);
      seen[0] = true;
    } else if (key == "api") {
      err = assign(read_api(*node), s.api);
      seen[1] = true;
    } else if (key == "hardware") {
      err = assign(read_hardware(*node), s.hardware);
      seen[2] = true;
    } else if (key == "auth") {
      err = assign(read_auth(*node), s.auth);
      seen[3] = true;
    } else if (key == "ui") {
      err = assign(read_ui(*node), s.ui);
      seen[4] = true;
    } else if (key == "support") {
      SupportSettings support;
      err = assign(read_support(*node), support);
      s.support = std::move(support);
    }
    if (err) return std::move(*err);
  }
  for (std::size_t i = 0; i < 5; ++i) {
    if (!seen[i]) return MapError{fmt::format("missing field `{}`", kRequired[i]), root.source()};
  }
  return s;
}

// The line of `text` with the 1-based number `line`.
std::string_view line_of(std::string_view text, std::size_t line) {
  std::size_t start = 0;
  for (std::size_t i = 1; i < line; ++i) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) return {};
    start = nl + 1;
  }
  std::size_t end = text.find('\n', start);
  if (end == std::string_view::npos) end = text.size();
  std::string_view l = text.substr(start, end - start);
  if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
  return l;
}

// The TOML reader makes one nested table per part of a dotted key or table header and one nested
// node per array or inline table, and walks and frees them recursively: too deep a document
// overflows the stack. The depth at any point is the number of open brackets plus the dots of the
// key being written on each open level (dots outside strings and comments), counted over the
// whole document, so arrays of inline tables spread over many lines are bounded as well.
constexpr std::size_t kMaxDepth = 1000;

std::optional<MapError> nested_too_deep(std::string_view text) {
  enum class In { code, comment, basic, literal, multi_basic, multi_literal } in = In::code;
  std::size_t line = 1, line_start = 0;
  // Dots of the current key on each open level; the outermost level is the document itself.
  std::vector<std::size_t> dots{0};
  std::size_t depth = 0;  // open brackets plus every entry of `dots`
  const auto too_deep = [&](std::size_t i) {
    const auto column = static_cast<toml::source_index>(i - line_start + 1);
    const auto at = static_cast<toml::source_index>(line);
    return MapError{fmt::format("too deeply nested: more than {} levels", kMaxDepth),
                    toml::source_region{{at, column}, {at, column + 1}, nullptr}};
  };
  // Length of a run of `c` at `i`, at most `max`.
  const auto run = [&](std::size_t i, char c, std::size_t max) {
    std::size_t n = 0;
    while (i + n < text.size() && text[i + n] == c && n < max) ++n;
    return n;
  };
  const auto end_key = [&] {
    depth -= dots.back();
    dots.back() = 0;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      line_start = i + 1;
      if (dots.size() == 1) end_key();  // a statement of the document ends with its line
      if (in == In::comment || in == In::basic || in == In::literal) in = In::code;
      continue;
    }
    switch (in) {
      case In::code:
        if (c == '#') {
          in = In::comment;
        } else if (c == '"' || c == '\'') {
          const bool multi = run(i, c, 3) == 3;
          in = c == '"' ? (multi ? In::multi_basic : In::basic) : (multi ? In::multi_literal : In::literal);
          if (multi) i += 2;
        } else if (c == '.') {
          ++dots.back();
          if (++depth > kMaxDepth) return too_deep(i);
        } else if (c == '[' || c == '{') {
          dots.push_back(0);
          if (++depth > kMaxDepth) return too_deep(i);
        } else if ((c == ']' || c == '}') && dots.size() > 1) {
          end_key();
          dots.pop_back();
          --depth;
        } else if (c == ',') {
          end_key();
        }
        break;
      case In::comment:
        break;
      case In::basic:
      case In::multi_basic:
        if (c == '\\') {
          if (i + 1 < text.size() && text[i + 1] != '\n') ++i;  // a line-ending backslash keeps its line feed
        } else if (c == '"') {
          if (in == In::basic) {
            in = In::code;
          } else if (const std::size_t quotes = run(i, '"', 5); quotes >= 3) {
            // Up to two quotes right before the closing three belong to the text.
            i += quotes - 1;
            in = In::code;
          }
        }
        break;
      case In::literal:
        if (c == '\'') in = In::code;
        break;
      case In::multi_literal:
        if (const std::size_t quotes = run(i, '\'', 5); c == '\'' && quotes >= 3) {
          i += quotes - 1;
          in = In::code;
        }
        break;
    }
  }
  return std::nullopt;
}

std::string positioned(std::string_view text, const toml::source_region& where, std::string_view message) {
  const std::size_t line = where.begin.line == 0 ? 1 : where.begin.line;
  const std::size_t column = where.begin.column == 0 ? 1 : where.begin.column;
  std::size_t width = 1;
  if (where.end.line == where.begin.line && where.end.column > where.begin.column) {
    width = where.end.column - where.begin.column;
  }
  const std::string number = std::to_string(line);
  const std::string gutter(number.size(), ' ');
  return fmt::format("TOML parse error at line {}, column {}\n{} |\n{} | {}\n{} | {}{}\n{}", line, column, gutter,
                     number, line_of(text, line), gutter, std::string(column - 1, ' '), std::string(width, '^'),
                     message);
}

}  // namespace

core::Result<Settings> parse_settings(std::string_view text) {
  if (auto err = nested_too_deep(text)) return core::AppError::msg(positioned(text, err->where, err->message));
  toml::table root;
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error& e) {
    return core::AppError::msg(positioned(text, e.source(), e.description()));
  }
  auto mapped = read_settings(root);
  if (auto* err = std::get_if<MapError>(&mapped))
    return core::AppError::msg(positioned(text, err->where, err->message));
  return std::get<Settings>(std::move(mapped));
}

std::string toml_quote(std::string_view text) {
  return core::quote(text, core::QuoteStyle::toml);
}

namespace {

class Writer {
 public:
  explicit Writer(const UnknownEntries& unknown) : unknown_(unknown) { out_ = unknown.top; }
  void table(std::string_view name) {
    close_table();
    if (!out_.empty()) out_ += "\n";
    out_ += fmt::format("[{}]\n", name);
    current_ = name;
  }
  void key(std::string_view k, const std::string& v) { out_ += fmt::format("{} = {}\n", k, toml_quote(v)); }
  void key(std::string_view k, bool v) { out_ += fmt::format("{} = {}\n", k, v ? "true" : "false"); }
  template <typename U>
  requires std::is_unsigned_v<U>
  void key(std::string_view k, U v) { out_ += fmt::format("{} = {}\n", k, static_cast<std::uint64_t>(v)); }
  template <typename T>
  void key(std::string_view k, const std::optional<T>& v) {
    if (v) key(k, *v);
  }
  std::string take() {
    close_table();
    if (!unknown_.tables.empty()) out_ += "\n" + unknown_.tables;
    return std::move(out_);
  }

 private:
  void close_table() {
    if (current_.empty()) return;
    if (auto it = unknown_.inside.find(current_); it != unknown_.inside.end()) out_ += it->second;
    current_.clear();
  }

  const UnknownEntries& unknown_;
  std::string out_;
  std::string current_;
};

// Known keys per table, used to tell which entries of a file the program does not read.
const std::map<std::string_view, std::vector<std::string_view>>& known_keys() {
  static const std::map<std::string_view, std::vector<std::string_view>> keys = {
      {"terminal", {"id", "name", "company", "identifier_salt"}},
      {"api", {"base_url", "api_key", "timeout_seconds", "sync_interval_seconds"}},
      {"hardware",
       {"fingerprint_uart", "fingerprint_baud", "fingerprint_wakeup_pin", "nfc_spi_bus", "nfc_spi_cs", "nfc_spi_speed",
        "nfc_irq_pin", "nfc_rst_pin", "buzzer_pin", "buzzer_enabled"}},
      {"auth", {"fingerprint_enabled", "nfc_enabled", "pin_enabled", "session_timeout_seconds", "admin_pin_hash"}},
      {"ui", {"show_logo", "logo_path", "primary_color", "success_duration_ms", "brightness", "language"}},
      {"support", {"enabled", "vps_host", "vps_port", "vps_user", "ssh_key_path", "registration_key_path"}},
  };
  return keys;
}

// Inline tables everywhere below, so an entry formats as one "key = value" line.
void make_inline(toml::node& node) {
  if (auto* t = node.as_table()) {
    t->is_inline(true);
    for (auto&& [k, v] : *t) make_inline(v);
  } else if (auto* a = node.as_array()) {
    for (auto& v : *a) make_inline(v);
  }
}

std::string format_table(const toml::table& t) {
  std::ostringstream out;
  // No multi-line strings: TOML drops a line feed right after the opening quotes, so a value
  // starting with one would lose it.
  out << toml::toml_formatter(t, toml::toml_formatter::default_flags & ~toml::format_flags::indentation &
                                     ~toml::format_flags::allow_literal_strings &
                                     ~toml::format_flags::allow_multi_line_strings);
  std::string text = out.str();
  if (!text.empty() && text.back() != '\n') text.push_back('\n');
  return text;
}

// True when `entry` (one key) written as text reads back as the same value.
bool writes_back(const toml::table& entry) {
  const std::string text = format_table(entry);
  if (nested_too_deep(text)) return false;
  try {
    return toml::parse(text) == entry;
  } catch (const toml::parse_error&) {
    return false;
  }
}

// Adds `node` under `name` to `into` (a value inline all the way down, so it formats as one line;
// a table as it stands), unless it would not read back.
void keep_unknown(toml::table& into, std::string_view name, const toml::node& node, std::string_view where) {
  toml::table entry;
  toml::node_view<const toml::node>(node).visit([&](const auto& v) { entry.insert(name, v); });
  if (!where.empty() || !node.is_table()) make_inline(*entry.get(name));
  if (!writes_back(entry)) {
    logger()->warn("Dropping unknown config entry {}{}: it cannot be written back unchanged", where, name);
    return;
  }
  into.insert(name, *entry.get(name));
}

}  // namespace

UnknownEntries collect_unknown(std::string_view existing_text) {
  UnknownEntries out;
  if (nested_too_deep(existing_text)) return out;
  toml::table root;
  try {
    root = toml::parse(existing_text);
  } catch (const toml::parse_error&) {
    return out;
  }
  toml::table top_values;
  toml::table extra_tables;
  for (const auto& [key, node] : in_document_order(root)) {
    const auto known = known_keys().find(key);
    if (known == known_keys().end()) {
      if (node->is_table()) {
        keep_unknown(extra_tables, key, *node, "");
      } else {
        keep_unknown(top_values, key, *node, "");
      }
      continue;
    }
    const toml::table* table = node->as_table();
    if (table == nullptr) continue;
    toml::table extras;
    const std::string where = std::string(key) + ".";
    for (const auto& [k, v] : in_document_order(*table)) {
      if (std::find(known->second.begin(), known->second.end(), k) != known->second.end()) continue;
      keep_unknown(extras, k, *v, where);
    }
    if (!extras.empty()) out.inside[std::string(key)] = format_table(extras);
  }
  if (!top_values.empty()) out.top = format_table(top_values);
  if (!extra_tables.empty()) out.tables = format_table(extra_tables);
  return out;
}

std::string settings_to_toml(const Settings& s, const UnknownEntries& unknown) {
  Writer w(unknown);
  w.table("terminal");
  w.key("id", s.terminal.id);
  w.key("name", s.terminal.name);
  w.key("company", s.terminal.company);
  w.key("identifier_salt", s.terminal.identifier_salt);
  w.table("api");
  w.key("base_url", s.api.base_url);
  w.key("api_key", s.api.api_key);
  w.key("timeout_seconds", s.api.timeout_seconds);
  w.key("sync_interval_seconds", s.api.sync_interval_seconds);
  const auto& h = s.hardware;
  w.table("hardware");
  w.key("fingerprint_uart", h.fingerprint_uart);
  w.key("fingerprint_baud", h.fingerprint_baud);
  w.key("fingerprint_wakeup_pin", h.fingerprint_wakeup_pin);
  w.key("nfc_spi_bus", h.nfc_spi_bus);
  w.key("nfc_spi_cs", h.nfc_spi_cs);
  w.key("nfc_spi_speed", h.nfc_spi_speed);
  w.key("nfc_irq_pin", h.nfc_irq_pin);
  w.key("nfc_rst_pin", h.nfc_rst_pin);
  w.key("buzzer_pin", h.buzzer_pin);
  w.key("buzzer_enabled", h.buzzer_enabled);
  const auto& a = s.auth;
  w.table("auth");
  w.key("fingerprint_enabled", a.fingerprint_enabled);
  w.key("nfc_enabled", a.nfc_enabled);
  w.key("pin_enabled", a.pin_enabled);
  w.key("session_timeout_seconds", a.session_timeout_seconds);
  w.key("admin_pin_hash", a.admin_pin_hash);
  const auto& u = s.ui;
  w.table("ui");
  w.key("show_logo", u.show_logo);
  w.key("logo_path", u.logo_path);
  w.key("primary_color", u.primary_color);
  w.key("success_duration_ms", u.success_duration_ms);
  w.key("brightness", u.brightness);
  w.key("language", u.language);
  if (s.support) {
    const auto& p = *s.support;
    w.table("support");
    w.key("enabled", p.enabled);
    w.key("vps_host", p.vps_host);
    w.key("vps_port", p.vps_port);
    w.key("vps_user", p.vps_user);
    w.key("ssh_key_path", p.ssh_key_path);
    w.key("registration_key_path", p.registration_key_path);
  }
  return w.take();
}

}  // namespace config
