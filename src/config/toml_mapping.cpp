/*
 * Maps TOML text to a Settings record and back, driven by constexpr field lists and a tuple of
 * sections. Reading goes from a nesting check through the toml++ parser to the section and field
 * readers; the first error ends it and is reported with its position. Writing walks the same
 * tables in their fixed order and hands each value to a small text builder. Entries the tables do
 * not name are gathered from an existing document in a separate pass, as text the builder merges
 * in. The tables are constants, so none of these steps depends on an earlier call.
 */
#include "config/toml_mapping.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <span>
#include <sstream>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "config/nesting_guard.h"
#include "config/parse_error.h"
#include "core/logging.h"
#include "core/quote.h"

namespace config {
namespace {

auto logger() {
  return core::log::module("config::settings");
}

// Either the mapped value or the error that stopped the mapping. The value must stay the first
// alternative, because read_settings fetches it with std::get<0>.
template <typename T>
using Mapped = std::variant<T, DocumentError>;

DocumentError invalid_type(const toml::node& node, std::string_view expected) {
  return {fmt::format("invalid type: {}, expected {}", describe(node), expected), node.source()};
}

// Converts one value into a member; returns an error or nothing.
std::optional<DocumentError> read_value(const toml::node& node, std::string& out) {
  // The type check has to come first: value<T>() gives an optional that is dereferenced unchecked,
  // and toml++ lets it convert between some types. So `id = 5` ends as "invalid type: integer `5`,
  // expected a string".
  if (!node.is_string()) return invalid_type(node, "a string");
  out = *node.value<std::string>();
  return std::nullopt;
}

// std::is_unsigned_v<bool> is true, so the integer template below would accept a bool as well.
// This plain overload wins because a non-template is preferred on an equal match; without it a
// boolean member would be read as a "u8".
std::optional<DocumentError> read_value(const toml::node& node, bool& out) {
  if (!node.is_boolean()) return invalid_type(node, "a boolean");
  out = *node.value<bool>();
  return std::nullopt;
}

// Reads every unsigned width. The width of the member sets both the accepted range and the type
// name in the messages.
template <typename U>
requires std::is_unsigned_v<U> std::optional<DocumentError> read_value(const toml::node& node, U& out) {
  constexpr std::string_view name = sizeof(U) == 1 ? "u8" : sizeof(U) == 2 ? "u16" : sizeof(U) == 4 ? "u32" : "u64";
  if (!node.is_integer()) return invalid_type(node, name);
  const std::int64_t v = *node.value<std::int64_t>();
  // The sign is tested before the cast, since -1 would turn into 18446744073709551615 and pass as
  // a u64. For a u8 member 255 is accepted, while 300 gives "invalid value: integer `300`,
  // expected u8".
  if (v < 0 || static_cast<std::uint64_t>(v) > std::numeric_limits<U>::max()) {
    return DocumentError{fmt::format("invalid value: integer `{}`, expected {}", v, name), node.source()};
  }
  out = static_cast<U>(v);
  return std::nullopt;
}

// A present key fills the optional; an absent key never gets here, so the member keeps its
// default. The overloads for the plain types must stay above this template: argument-dependent
// lookup searches only toml and std for these arguments, not config.
template <typename T>
std::optional<DocumentError> read_value(const toml::node& node, std::optional<T>& out) {
  T inner{};
  // Reads into a temporary, so `out` is unchanged when the value is refused.
  if (auto err = read_value(node, inner)) return err;
  out = std::move(inner);
  return std::nullopt;
}

// A member's value as TOML text; nothing for an absent optional value, which has no line at all.
std::optional<std::string> value_text(const std::string& v) {
  return toml_quote(v);
}

// Needed beside the unsigned template for the same reason as the bool reader: otherwise true would
// be written as 1, which the reader refuses.
std::optional<std::string> value_text(bool v) {
  return v ? "true" : "false";
}

template <typename U>
requires std::is_unsigned_v<U> std::optional<std::string> value_text(U v) {
  return std::to_string(static_cast<std::uint64_t>(v));
}

template <typename T>
std::optional<std::string> value_text(const std::optional<T>& v) {
  if (!v) return std::nullopt;
  return value_text(*v);
}

// One key of a section: its name, whether the document must hold it (otherwise a missing key keeps
// the member's default), and how its member is read and written. Reading, writing and telling the
// keys of a file the program does not know all go by these tables, so a key exists in all three or
// in none.
template <typename Section>
struct Field {
  std::string_view name;
  bool required;
  // Plain function pointers rather than std::function, which keeps the tables constexpr.
  std::optional<DocumentError> (*read)(const toml::node&, Section&);
  std::optional<std::string> (*write)(const Section&);
};

// Declared without a body because it is used only inside decltype, where it deduces the struct a
// member pointer belongs to.
template <typename Section, typename Member>
Section section_of(Member Section::*);

constexpr bool kRequired = true;

template <auto member>
constexpr auto field(std::string_view name, bool required = false) {
  using Section = decltype(section_of(member));
  // `member` is a template argument, so the lambdas capture nothing and convert to function
  // pointers. Each member gets its own pair, and overload resolution on the member's type picks
  // the matching read_value and value_text.
  return Field<Section>{name, required, [](const toml::node& n, Section& s) { return read_value(n, s.*member); },
                        [](const Section& s) { return value_text(s.*member); }};
}

constexpr std::array kTerminalFields{
    field<&TerminalSettings::id>("id", kRequired),
    field<&TerminalSettings::name>("name", kRequired),
    field<&TerminalSettings::company>("company", kRequired),
    field<&TerminalSettings::identifier_salt>("identifier_salt"),
};

constexpr std::array kApiFields{
    field<&ApiSettings::base_url>("base_url", kRequired),
    field<&ApiSettings::api_key>("api_key", kRequired),
    field<&ApiSettings::timeout_seconds>("timeout_seconds"),
    field<&ApiSettings::sync_interval_seconds>("sync_interval_seconds"),
};

// No key here is required, so an empty [hardware] table is valid and gives all defaults. The table
// itself must still be present.
constexpr std::array kHardwareFields{
    field<&HardwareSettings::fingerprint_uart>("fingerprint_uart"),
    field<&HardwareSettings::fingerprint_baud>("fingerprint_baud"),
    field<&HardwareSettings::fingerprint_wakeup_pin>("fingerprint_wakeup_pin"),
    field<&HardwareSettings::nfc_spi_bus>("nfc_spi_bus"),
    field<&HardwareSettings::nfc_spi_cs>("nfc_spi_cs"),
    field<&HardwareSettings::nfc_spi_speed>("nfc_spi_speed"),
    field<&HardwareSettings::nfc_irq_pin>("nfc_irq_pin"),
    field<&HardwareSettings::nfc_rst_pin>("nfc_rst_pin"),
    field<&HardwareSettings::buzzer_pin>("buzzer_pin"),
    field<&HardwareSettings::buzzer_enabled>("buzzer_enabled"),
};

constexpr std::array kAuthFields{
    field<&AuthSettings::fingerprint_enabled>("fingerprint_enabled"),
    field<&AuthSettings::nfc_enabled>("nfc_enabled"),
    field<&AuthSettings::pin_enabled>("pin_enabled"),
    field<&AuthSettings::session_timeout_seconds>("session_timeout_seconds"),
    field<&AuthSettings::admin_pin_hash>("admin_pin_hash"),
};

constexpr std::array kUiFields{
    field<&UiSettings::show_logo>("show_logo"),         field<&UiSettings::logo_path>("logo_path"),
    field<&UiSettings::primary_color>("primary_color"), field<&UiSettings::success_duration_ms>("success_duration_ms"),
    field<&UiSettings::brightness>("brightness"),       field<&UiSettings::language>("language"),
};

constexpr std::array kSupportFields{
    field<&SupportSettings::enabled>("enabled"),
    field<&SupportSettings::vps_host>("vps_host"),
    field<&SupportSettings::vps_port>("vps_port"),
    field<&SupportSettings::vps_user>("vps_user"),
    field<&SupportSettings::ssh_key_path>("ssh_key_path"),
    field<&SupportSettings::registration_key_path>("registration_key_path"),
};

// One table of the file: its name, the record named in "expected struct …" errors, its keys in file
// order, and the member of Settings that holds it (an optional member makes the table optional).
template <typename Section, typename Member>
struct SectionTable {
  std::string_view name;
  std::string_view struct_name;
  // A view of one of the arrays above, which must have static storage for the constexpr tuple to
  // refer to it.
  std::span<const Field<Section>> fields;
  Member Settings::*member;

  // True when Settings holds the section directly, false when it is wrapped in std::optional. That
  // makes `support` the one table a document may omit.
  static constexpr bool required = std::is_same_v<Member, Section>;
};

// Deduces Section from the field array and Member from the member pointer, so a field list paired
// with a Settings member of another section does not fit together in the tables below.
template <typename Section, typename Member, std::size_t n>
constexpr auto make_section(std::string_view name, std::string_view struct_name,
                            const std::array<Field<Section>, n>& fields, Member Settings::*member) {
  return SectionTable<Section, Member>{name, struct_name, fields, member};
}

// The tables in file order.
constexpr std::tuple kSections{
    make_section("terminal", "TerminalSettings", kTerminalFields, &Settings::terminal),
    make_section("api", "ApiSettings", kApiFields, &Settings::api),
    make_section("hardware", "HardwareSettings", kHardwareFields, &Settings::hardware),
    make_section("auth", "AuthSettings", kAuthFields, &Settings::auth),
    make_section("ui", "UiSettings", kUiFields, &Settings::ui),
    make_section("support", "SupportSettings", kSupportFields, &Settings::support),
};

// The comma fold visits the tables strictly from left to right. read_settings depends on this, as
// it counts visits to index its `seen` flags.
template <typename Visit>
void for_each_section(Visit&& visit) {
  std::apply([&](const auto&... table) { (visit(table), ...); }, kSections);
}

// Entries of a table in document order (toml++ iterates alphabetically).
std::vector<std::pair<std::string_view, const toml::node*>> in_document_order(const toml::table& table) {
  // The views and pointers refer into `table`, so it must outlive the returned list.
  std::vector<std::pair<std::string_view, const toml::node*>> entries;
  for (const auto& [key, node] : table) entries.emplace_back(key.str(), &node);
  // Compares by line, then by column for keys that share a line: `{ b = 1, a = 2 }` gives b before
  // a. Entries at equal positions keep the alphabetical order.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const auto& pa = a.second->source().begin;
    const auto& pb = b.second->source().begin;
    return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
  });
  return entries;
}

// Keys are read in document order, so of several faulty keys the first in the file is reported;
// of several missing keys the first in the table's order.
template <typename Section, typename Member>
Mapped<Section> read_section(const toml::node& node, const SectionTable<Section, Member>& section) {
  const toml::table* table = node.as_table();
  if (table == nullptr) return invalid_type(node, fmt::format("struct {}", section.struct_name));
  Section out{};
  std::vector<bool> seen(section.fields.size(), false);
  for (const auto& [key, value] : in_document_order(*table)) {
    for (std::size_t i = 0; i < section.fields.size(); ++i) {
      // A key that matches no field falls through without an error; collect_unknown is what picks
      // such keys up.
      if (section.fields[i].name != key) continue;
      if (auto err = section.fields[i].read(*value, out)) return *err;
      seen[i] = true;
    }
  }
  // Runs only after every present key has been read, so a wrong type is reported ahead of a
  // missing key. A missing key has no position of its own, so the error points at the table.
  for (std::size_t i = 0; i < section.fields.size(); ++i) {
    if (section.fields[i].required && !seen[i])
      return DocumentError{fmt::format("missing field `{}`", section.fields[i].name), node.source()};
  }
  return out;
}

// Reads the known tables in document order and stops at the first faulty one. Required tables are
// checked only after that, and unknown root keys are passed over.
Mapped<Settings> read_settings(const toml::table& root) {
  Settings s;
  std::array<bool, std::tuple_size_v<decltype(kSections)>> seen{};
  for (const auto& entry : in_document_order(root)) {
    const std::string_view key = entry.first;
    const toml::node& node = *entry.second;
    // A return inside the visitor would leave only the lambda, so the error is carried out through
    // this variable and checked after the visit.
    std::optional<DocumentError> err;
    std::size_t index = 0;
    for_each_section([&](const auto& section) {
      if (section.name == key) {
        seen[index] = true;
        auto mapped = read_section(node, section);
        if (auto* e = std::get_if<DocumentError>(&mapped)) {
          err = std::move(*e);
        } else {
          // The same assignment serves both kinds of member: a plain section is replaced, an
          // optional one becomes engaged.
          s.*section.member = std::move(std::get<0>(mapped));
        }
      }
      ++index;
    });
    if (err) return std::move(*err);
  }
  std::optional<DocumentError> missing;
  std::size_t index = 0;
  for_each_section([&](const auto& section) {
    // `!missing` keeps the first gap in table order. A document with only [terminal] and [api] is
    // refused with "missing field `hardware`", although each hardware key has a default.
    if (section.required && !seen[index] && !missing)
      missing = DocumentError{fmt::format("missing field `{}`", section.name), root.source()};
    ++index;
  });
  if (missing) return std::move(*missing);
  return s;
}

// The names of the keys of the table `name`; nothing when the program has no such table.
std::optional<std::vector<std::string_view>> known_keys(std::string_view name) {
  std::optional<std::vector<std::string_view>> keys;
  for_each_section([&](const auto& section) {
    // Leaves only this visit; the remaining tables are still visited. An absent result means an
    // unknown table, which collect_unknown treats differently from a known one.
    if (section.name != name) return;
    keys.emplace();
    for (const auto& f : section.fields) keys->push_back(f.name);
  });
  return keys;
}

}  // namespace

core::Result<Settings> parse_settings(std::string_view text) {
  // Works on the raw text, before the parser sees it. All three kinds of failure, nesting, syntax
  // and mapping, go through positioned, so they reach the caller in one format.
  if (auto err = nested_too_deep(text)) return core::AppError::msg(positioned(text, *err));
  toml::table root;
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error& e) {
    return core::AppError::msg(positioned(text, DocumentError{std::string(e.description()), e.source()}));
  }
  auto mapped = read_settings(root);
  if (auto* err = std::get_if<DocumentError>(&mapped)) return core::AppError::msg(positioned(text, *err));
  return std::get<Settings>(std::move(mapped));
}

std::string toml_quote(std::string_view text) {
  return core::quote(text, core::QuoteStyle::toml);
}

namespace {

// Builds the document front to back: table() opens a section, key() adds lines to it, and take()
// ends the text. It keeps only a reference to the unknown entries, which must outlive it, and
// take() moves the text out, so it is called once and last.
class Writer {
 public:
  // Root keys have to precede the first header, since in TOML a plain key after a [header] line
  // belongs to that table.
  explicit Writer(const UnknownEntries& unknown) : unknown_(unknown) { out_ = unknown.top; }
  void table(std::string_view name) {
    close_table();
    // Separates sections by a blank line, but adds none at the start of the document.
    if (!out_.empty()) out_ += "\n";
    out_ += fmt::format("[{}]\n", name);
    current_ = name;
  }
  void key(std::string_view k, std::string_view value) { out_ += fmt::format("{} = {}\n", k, value); }
  std::string take() {
    // No further header follows the last section, so its extra keys have to be added here.
    close_table();
    if (!unknown_.tables.empty()) out_ += "\n" + unknown_.tables;
    return std::move(out_);
  }

 private:
  // Adds the extra keys before another header changes the table they belong to. Clearing the name
  // makes a repeated call do nothing.
  void close_table() {
    if (current_.empty()) return;
    if (auto it = unknown_.inside.find(current_); it != unknown_.inside.end()) out_ += it->second;
    current_.clear();
  }

  const UnknownEntries& unknown_;
  std::string out_;
  std::string current_;
};

template <typename Section>
const Section* present(const Section& section) {
  return &section;
}

// More specialised than the overload above, so it is chosen for optional sections. Both return a
// pointer into the argument, and null tells settings_to_toml to leave the table out.
template <typename Section>
const Section* present(const std::optional<Section>& section) {
  return section ? &*section : nullptr;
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
  // Writer joins these pieces directly, so each non-empty one must end its own line.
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
  // A one-key copy, so that switching it to inline form leaves the parsed document as it was and
  // the round trip is tested on this entry alone.
  toml::table entry;
  toml::node_view<const toml::node>(node).visit([&](const auto& v) { entry.insert(name, v); });
  // Inside a known table a nested table must not get a header of its own: the extras are formatted
  // separately, so [api.proxy] would come out as a root table [proxy]. Inline it stays a `proxy =
  // …` line under [api]. At the root this also turns an array of tables into a single line.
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
  // Text that is too deep or does not parse gives the same empty result as a document with only
  // known keys, and neither return logs anything.
  if (nested_too_deep(existing_text)) return out;
  toml::table root;
  try {
    root = toml::parse(existing_text);
  } catch (const toml::parse_error&) {
    return out;
  }
  toml::table top_values;
  toml::table extra_tables;
  // Document order decides the order of the warnings only; the toml++ tables that collect the
  // entries sort them by key.
  for (const auto& [key, node] : in_document_order(root)) {
    const auto known = known_keys(key);
    if (!known) {
      if (node->is_table()) {
        keep_unknown(extra_tables, key, *node, "");
      } else {
        keep_unknown(top_values, key, *node, "");
      }
      continue;
    }
    const toml::table* table = node->as_table();
    // A known name holding something other than a table, such as `api = 3`, is not an unknown
    // entry, so it is skipped; parse_settings would refuse it.
    if (table == nullptr) continue;
    toml::table extras;
    // Serves as the prefix in the warning and, by being non-empty, tells keep_unknown that the
    // entry sits inside a known table.
    const std::string where = std::string(key) + ".";
    for (const auto& [k, v] : in_document_order(*table)) {
      if (std::find(known->begin(), known->end(), k) != known->end()) continue;
      keep_unknown(extras, k, *v, where);
    }
    // Stored under the table's name, which Writer looks up when it closes that table.
    if (!extras.empty()) out.inside[std::string(key)] = format_table(extras);
  }
  if (!top_values.empty()) out.top = format_table(top_values);
  if (!extra_tables.empty()) out.tables = format_table(extra_tables);
  return out;
}

std::string settings_to_toml(const Settings& s, const UnknownEntries& unknown) {
  Writer w(unknown);
  for_each_section([&](const auto& section) {
    const auto* record = present(s.*section.member);
    if (record == nullptr) return;
    w.table(section.name);
    for (const auto& f : section.fields) {
      // Values equal to their default are written too; only an absent optional yields no line.
      // Reading the text back then leaves that optional absent again.
      if (auto value = f.write(*record)) w.key(f.name, *value);
    }
  });
  return w.take();
}

}  // namespace config
