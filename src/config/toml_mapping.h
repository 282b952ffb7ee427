#pragma once

#include <map>
#include <string>
#include <string_view>

#include "config/settings.h"
#include "core/result.h"

namespace config {

// Parses TOML text and maps it onto Settings (config_path left absent). The error text is the
// TOML reader's: "TOML parse error at line {}, column {}", the offending line and the message.
core::Result<Settings> parse_settings(std::string_view text);

// What a file holds beyond the known keys, as TOML text ready to be placed into the layout.
struct UnknownEntries {
  std::string top;                            // plain keys of the root table: before the first table
  std::map<std::string, std::string> inside;  // extra keys of a known table: at the end of that table
  std::string tables;                         // unknown tables: after the known ones

  bool operator==(const UnknownEntries&) const = default;
};

// Collects the unknown keys and tables of a TOML document; nothing when it does not parse. An
// entry that would not read back as it is (for instance nested deeper than the reader accepts
// once written inline) is left out with a WARN line.
UnknownEntries collect_unknown(std::string_view existing_text);

// The TOML text of a record in the file's fixed layout (no config_path), with `unknown` merged in.
std::string settings_to_toml(const Settings& settings, const UnknownEntries& unknown = {});

// A TOML basic string that reads back as `text`.
std::string toml_quote(std::string_view text);

}  // namespace config
