/*
 * Turns a parsed TOML table into a Translations, or into the first error met. read_catalogue walks
 * the root in document order, finds the row of kSections for each table and lets read_section fill
 * the record through its field table. An error starts bare where a value fails and gains its keys
 * and position in under_key on the way out. Wrong types are therefore reported in document order,
 * whereas missing keys and tables are looked for after the loops, in declaration order.
 */
#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "translations/reader.h"

namespace translations {

namespace {

using Entry = std::pair<std::string_view, const toml::node*>;

// A node that was built in code and not parsed has no source position; the error text then omits
// line and column.
std::optional<Position> position_of(const toml::node& node) {
  const toml::source_position begin = node.source().begin;
  if (!begin) {
    return std::nullopt;
  }
  return Position{begin.line, begin.column};
}

// The entries of a table in the order they stand in the document; the table itself keeps them
// sorted by key, which would make the first reported failure depend on the spelling of the keys.
std::vector<Entry> in_document_order(const toml::table& table) {
  // The entries are views and pointers into `table`, which must outlive the returned vector.
  std::vector<Entry> entries;
  entries.reserve(table.size());
  for (const auto& [key, node] : table) {
    entries.emplace_back(key.str(), &node);
  }
  // Orders by line, then column. An entry without a position gets the largest line number and so
  // goes after the positioned ones.
  const auto rank = [](const Entry& entry) {
    const toml::source_position begin = entry.second->source().begin;
    return begin ? std::pair{begin.line, begin.column}
                 : std::pair{std::numeric_limits<toml::source_index>::max(), toml::source_index{}};
  };
  // Stable, so entries of equal rank keep the table's key order and the result stays predictable.
  std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) { return rank(a) < rank(b); });
  return entries;
}

// How a value found in place of an expected one is named in an error message.
std::string describe(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string:
      return fmt::format("string \"{}\"", node.value_or(std::string_view{}));
    case toml::node_type::integer:
      return fmt::format("integer `{}`", node.value_or(std::int64_t{}));
    case toml::node_type::floating_point:
      return fmt::format("floating point `{}`", node.value_or(0.0));
    case toml::node_type::boolean:
      return fmt::format("boolean `{}`", node.value_or(false));
    case toml::node_type::date:
      return "a date";
    case toml::node_type::time:
      return "a time";
    case toml::node_type::date_time:
      return "a date-time";
    case toml::node_type::array:
      return "an array";
    case toml::node_type::table:
      return "a table";
    case toml::node_type::none:
      break;
  }
  return "nothing";
}

// An error raised while reading the value under `key` gains that key at the front of its path and,
// unless it already points somewhere deeper, the value's position.
ReadError under_key(ReadError error, std::string_view key, const toml::node& value) {
  if (!error.position) {
    error.position = position_of(value);
  }
  error.path.insert(error.path.begin(), std::string(key));
  return error;
}

ReadError plain_error(std::string message) {
  return ReadError{std::move(message), std::nullopt, {}};
}

// Carries no key or position itself. A missing text gains those of its table in read_catalogue,
// but a missing table is reported bare, as "missing field `idle`".
ReadError missing_field(std::string_view name) {
  return plain_error(fmt::format("missing field `{}`", name));
}

ReadError duplicate_field(std::string_view name) {
  return plain_error(fmt::format("duplicate field `{}`", name));
}

// No conversion takes place: the integer 5 is an error and does not become "5".
ReadResult<std::string> read_text(const toml::node& value) {
  if (const auto* text = value.as_string()) {
    return text->get();
  }
  return plain_error(fmt::format("invalid type: {}, expected a string", describe(value)));
}

template <typename Record>
ReadResult<Record> read_section(const toml::node& value) {
  const toml::table* table = value.as_table();
  if (table == nullptr) {
    return plain_error(fmt::format("invalid type: {}, expected struct {}", describe(value), Record::record_name));
  }
  const auto fields = Record::fields();
  Record record;
  // Separate flags are needed because an empty string is a valid text and cannot mark a field as
  // missing.
  std::vector<bool> filled(fields.size(), false);
  for (const auto& [key, node] : in_document_order(*table)) {
    // clang 14 cannot capture a structured binding in a lambda: name it.
    const std::string_view name = key;
    const auto field = std::find_if(fields.begin(), fields.end(), [name](const auto& f) { return f.key == name; });
    // Skipped before its type is looked at, so an extra key may hold any kind of value.
    if (field == fields.end()) {
      continue;
    }
    const auto index = static_cast<std::size_t>(field - fields.begin());
    if (filled[index]) {
      return duplicate_field(key);
    }
    auto text = read_text(*node);
    if (!text.ok()) {
      return under_key(std::move(text).error(), key, *node);
    }
    record.*(field->member) = std::move(text).value();
    filled[index] = true;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!filled[i]) {
      return missing_field(fields[i].key);
    }
  }
  return record;
}

// Reads one section into its field of the catalogue being built.
template <auto Member>
std::optional<ReadError> read_into(const toml::node& value, Translations& catalogue) {
  using Record = std::remove_cvref_t<decltype(catalogue.*Member)>;
  // The section is built apart and stored only when complete, so a failed read leaves this member
  // of the catalogue as it was.
  auto section = read_section<Record>(value);
  if (!section.ok()) {
    return std::move(section).error();
  }
  catalogue.*Member = std::move(section).value();
  return std::nullopt;
}

// The plain function pointer gives the read_into instances one common type, so sections with
// different record types fit in one constant array.
struct SectionReader {
  std::string_view table;
  std::optional<ReadError> (*read)(const toml::node&, Translations&);
};

// In the order of the record's fields, which decides which missing table is reported.
constexpr std::array<SectionReader, 20> kSections{{
    {"general", &read_into<&Translations::general>},
    {"idle", &read_into<&Translations::idle>},
    {"auth", &read_into<&Translations::auth>},
    {"action", &read_into<&Translations::action>},
    {"success", &read_into<&Translations::success>},
    {"errors", &read_into<&Translations::errors>},
    {"no_config", &read_into<&Translations::no_config>},
    {"fingerprint_enroll", &read_into<&Translations::fingerprint_enroll>},
    {"nfc_enroll", &read_into<&Translations::nfc_enroll>},
    {"admin_general", &read_into<&Translations::admin_general>},
    {"admin_tabs", &read_into<&Translations::admin_tabs>},
    {"admin_system", &read_into<&Translations::admin_system>},
    {"admin_network", &read_into<&Translations::admin_network>},
    {"admin_auth", &read_into<&Translations::admin_auth>},
    {"admin_fingerprints", &read_into<&Translations::admin_fingerprints>},
    {"admin_maintenance", &read_into<&Translations::admin_maintenance>},
    {"admin_support", &read_into<&Translations::admin_support>},
    {"update_modal", &read_into<&Translations::update_modal>},
    {"wifi_modal", &read_into<&Translations::wifi_modal>},
    {"keyboard", &read_into<&Translations::keyboard>},
}};

}  // namespace

std::string ReadError::to_string() const {
  // Keys are joined with dots and not quoted, so a key that itself contains a dot looks like two.
  std::string text = message;
  if (!path.empty()) {
    std::string joined;
    for (const auto& key : path) {
      if (!joined.empty()) {
        joined += '.';
      }
      joined += key;
    }
    text += fmt::format(" for key `{}`", joined);
  }
  if (position) {
    text += fmt::format(" at line {} column {}", position->line, position->column);
  }
  return text;
}

ReadResult<Translations> read_catalogue(const toml::table& root) {
  Translations catalogue;
  // The braces matter: without them the flags would start with indeterminate values.
  std::array<bool, kSections.size()> filled{};
  for (const auto& [key, node] : in_document_order(root)) {
    const std::string_view name = key;
    const auto section = std::find_if(kSections.begin(), kSections.end(),
                                      [name](const SectionReader& reader) { return reader.table == name; });
    if (section == kSections.end()) {
      continue;
    }
    const auto index = static_cast<std::size_t>(section - kSections.begin());
    if (filled[index]) {
      return duplicate_field(key);
    }
    // Returning here drops the sections read so far; the caller gets the error and no partial
    // catalogue.
    if (auto error = section->read(*node, catalogue)) {
      return under_key(std::move(*error), key, *node);
    }
    filled[index] = true;
  }
  for (std::size_t i = 0; i < kSections.size(); ++i) {
    if (!filled[i]) {
      return missing_field(kSections[i].table);
    }
  }
  return catalogue;
}

}  // namespace translations
