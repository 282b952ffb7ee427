/*
 * Holds the settings reader, the writer and the collector of unknown entries to one independent
 * list of tables and keys. A table of cases pairs the TOML text of each key with the same change
 * made directly to a record, so the reader is judged against plain assignments. Documents are then
 * parsed, saved together with their unknown entries and parsed again, and both the records and the
 * written lines are compared. Adding a key to the program means adding it to the layout and to the
 * cases, in the same position.
 */
#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "config/toml_mapping.h"

namespace {

using Layout = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Every table and key of the file, in the order they are written; spelled out here rather than
// taken from the program, so a key that goes missing from the program's tables shows.
const Layout kFileLayout = {
    {"terminal", {"id", "name", "company", "identifier_salt"}},
    {"api", {"base_url", "api_key", "timeout_seconds", "sync_interval_seconds"}},
    {"hardware",
     {"fingerprint_uart", "fingerprint_baud", "fingerprint_wakeup_pin", "nfc_spi_bus", "nfc_spi_cs", "nfc_spi_speed",
      "nfc_irq_pin", "nfc_rst_pin", "buzzer_pin", "buzzer_enabled"}},
    {"auth", {"fingerprint_enabled", "nfc_enabled", "pin_enabled", "session_timeout_seconds", "admin_pin_hash"}},
    {"ui", {"show_logo", "logo_path", "primary_color", "success_duration_ms", "brightness", "language"}},
    {"support", {"enabled", "vps_host", "vps_port", "vps_user", "ssh_key_path", "registration_key_path"}},
};

// Every table, the support table included, with only the keys that have no default.
const std::string kBase =
    "[terminal]\nid = \"T1\"\nname = \"Eingang\"\ncompany = \"Firma\"\n"
    "[api]\nbase_url = \"https://server\"\napi_key = \"k\"\n"
    "[hardware]\n[auth]\n[ui]\n[support]\n";

// `text` with `line` at the end of the table `table`, or in place of the line of the same key.
std::string with_line(std::string text, const std::string& table, const std::string& key, const std::string& line) {
  // The leading newline ties the match to the start of a line, so `enabled` is not found inside
  // `buzzer_enabled`. The search covers the whole text, not just `table`, so the key must not
  // already stand in a different table. Only the text between the two newlines is replaced.
  if (const auto at = text.find("\n" + key + " = "); at != std::string::npos) {
    return text.replace(at + 1, text.find('\n', at + 1) - at - 1, line);
  }
  // The new line goes directly before the next header. For a bare `[hardware]` followed by
  // `[auth]`, the newline found is the one ending the `[hardware]` line itself. The last table has
  // no next header, so its line goes at the end of the text.
  const std::size_t header = text.find("[" + table + "]\n");
  const std::size_t end = text.find("\n[", header);
  return text.insert(end == std::string::npos ? text.size() : end + 1, line + "\n");
}

// The lines of the table `table` in a written file, header and blank lines left out.
std::vector<std::string> lines_of_table(const std::string& text, const std::string& table) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    // A line starting with a bracket is taken for a header, and it ends the previous table as well
    // as opening its own. This needs values that stay on one line.
    if (!line.empty() && line[0] == '[') {
      inside = line == "[" + table + "]";
    } else if (inside && !line.empty()) {
      lines.push_back(line);
    }
  }
  return lines;
}

// Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a function
// that returns one. After a failure the caller goes on with a default record.
config::Settings parsed(const std::string& text) {
  auto s = config::parse_settings(text);
  EXPECT_TRUE(s.ok()) << s.error().plain() << "\n" << text;
  return s.ok() ? *s : config::Settings{};
}

// `value` and `set` must describe the same change, because the record made by `set` is what the
// parsed text is compared with. `value` must also be spelled as the writer spells it, since the
// saved line is searched for literally.
struct KeyCase {
  std::string table;
  std::string key;
  std::string value;                           // TOML text of a value that differs from the base document's
  // The setters for support keys go through the optional, so the record passed in must already
  // have its support part.
  std::function<void(config::Settings&)> set;  // the same change made to the record
};

// A value for every key, the widest each type takes where it has a limit.
const std::vector<KeyCase>& key_cases() {
  using S = config::Settings;
  // The order matters, as it is compared with the layout. `sync_interval_seconds` stops at
  // 9223372036854775807, the largest signed 64-bit value and so the top of TOML's integer range.
  // Zero for `fingerprint_wakeup_pin` checks that pin 0 is not mistaken for an unset pin, and the
  // empty `company` that an empty text is kept.
  static const std::vector<KeyCase> cases = {
      {"terminal", "id", "\"T2\"", [](S& s) { s.terminal.id = "T2"; }},
      {"terminal", "name", "\"Ausgang Süd\"", [](S& s) { s.terminal.name = "Ausgang Süd"; }},
      {"terminal", "company", "\"\"", [](S& s) { s.terminal.company = ""; }},
      {"terminal", "identifier_salt", "\"pepper-0123456789\"",
       [](S& s) { s.terminal.identifier_salt = "pepper-0123456789"; }},
      {"api", "base_url", "\"http://10.0.0.5:8080\"", [](S& s) { s.api.base_url = "http://10.0.0.5:8080"; }},
      {"api", "api_key", "\"secret\"", [](S& s) { s.api.api_key = "secret"; }},
      {"api", "timeout_seconds", "0", [](S& s) { s.api.timeout_seconds = 0; }},
      {"api", "sync_interval_seconds", "9223372036854775807",
       [](S& s) { s.api.sync_interval_seconds = 9223372036854775807u; }},
      {"hardware", "fingerprint_uart", "\"/dev/ttyUSB0\"", [](S& s) { s.hardware.fingerprint_uart = "/dev/ttyUSB0"; }},
      {"hardware", "fingerprint_baud", "4294967295", [](S& s) { s.hardware.fingerprint_baud = 4294967295u; }},
      {"hardware", "fingerprint_wakeup_pin", "0", [](S& s) { s.hardware.fingerprint_wakeup_pin = 0; }},
      {"hardware", "nfc_spi_bus", "255", [](S& s) { s.hardware.nfc_spi_bus = 255; }},
      {"hardware", "nfc_spi_cs", "1", [](S& s) { s.hardware.nfc_spi_cs = 1; }},
      {"hardware", "nfc_spi_speed", "4000000", [](S& s) { s.hardware.nfc_spi_speed = 4000000; }},
      {"hardware", "nfc_irq_pin", "5", [](S& s) { s.hardware.nfc_irq_pin = 5; }},
      {"hardware", "nfc_rst_pin", "6", [](S& s) { s.hardware.nfc_rst_pin = 6; }},
      {"hardware", "buzzer_pin", "13", [](S& s) { s.hardware.buzzer_pin = 13; }},
      {"hardware", "buzzer_enabled", "false", [](S& s) { s.hardware.buzzer_enabled = false; }},
      {"auth", "fingerprint_enabled", "false", [](S& s) { s.auth.fingerprint_enabled = false; }},
      {"auth", "nfc_enabled", "false", [](S& s) { s.auth.nfc_enabled = false; }},
      {"auth", "pin_enabled", "false", [](S& s) { s.auth.pin_enabled = false; }},
      {"auth", "session_timeout_seconds", "45", [](S& s) { s.auth.session_timeout_seconds = 45; }},
      {"auth", "admin_pin_hash", "\"" + std::string(64, 'f') + "\"",
       [](S& s) { s.auth.admin_pin_hash = std::string(64, 'f'); }},
      {"ui", "show_logo", "false", [](S& s) { s.ui.show_logo = false; }},
      {"ui", "logo_path", "\"/opt/logo.png\"", [](S& s) { s.ui.logo_path = "/opt/logo.png"; }},
      {"ui", "primary_color", "\"#ff0000\"", [](S& s) { s.ui.primary_color = "#ff0000"; }},
      {"ui", "success_duration_ms", "10000", [](S& s) { s.ui.success_duration_ms = 10000; }},
      {"ui", "brightness", "255", [](S& s) { s.ui.brightness = 255; }},
      {"ui", "language", "\"en\"", [](S& s) { s.ui.language = "en"; }},
      {"support", "enabled", "true", [](S& s) { s.support->enabled = true; }},
      {"support", "vps_host", "\"support.example\"", [](S& s) { s.support->vps_host = "support.example"; }},
      {"support", "vps_port", "65535", [](S& s) { s.support->vps_port = 65535; }},
      {"support", "vps_user", "\"helper\"", [](S& s) { s.support->vps_user = "helper"; }},
      {"support", "ssh_key_path", "\"/etc/key\"", [](S& s) { s.support->ssh_key_path = "/etc/key"; }},
      {"support", "registration_key_path", "\"/etc/reg\"", [](S& s) { s.support->registration_key_path = "/etc/reg"; }},
  };
  return cases;
}

TEST(SettingsRoundTrip, WrittenLayoutHoldsEveryKnownKeyInOrder) {
  // Every optional key set, so each key has its line.
  config::Settings full = parsed(kBase);
  // The changes pile up in one record, which works because each setter touches a different field.
  for (const auto& c : key_cases()) c.set(full);
  const std::string text = config::settings_to_toml(full);
  Layout written;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] == '[') {
      // Drops the two brackets: `[api]` has five characters, and three from index 1 give `api`.
      written.emplace_back(line.substr(1, line.size() - 2), std::vector<std::string>{});
    } else if (!line.empty()) {
      // A key written before any header would have no table to go into, and `back()` on an empty
      // vector is undefined.
      ASSERT_FALSE(written.empty()) << text;
      written.back().second.push_back(line.substr(0, line.find(" = ")));
    }
  }
  EXPECT_EQ(written, kFileLayout) << text;

  // The cases below cover the same keys in the same order.
  Layout covered;
  for (const auto& c : key_cases()) {
    // A new group starts whenever the table name changes. Cases of one table must therefore stand
    // together; a stray one would open a second group and fail the comparison.
    if (covered.empty() || covered.back().first != c.table) covered.emplace_back(c.table, std::vector<std::string>{});
    covered.back().second.push_back(c.key);
  }
  EXPECT_EQ(covered, kFileLayout);
}

// Takes one key at a time, so a failure points at that key. For `timeout_seconds`, the base has no
// such line, so `timeout_seconds = 0` is inserted before `[hardware]`; `id` is already there and
// has its line replaced.
TEST(SettingsRoundTrip, EveryKeyIsReadWrittenAndReadBack) {
  const config::Settings defaults = parsed(kBase);
  // Must hold before the loop, since the support setters dereference this optional in a copy of
  // the record.
  ASSERT_TRUE(defaults.support.has_value());
  for (const auto& c : key_cases()) {
    SCOPED_TRACE(c.table + "." + c.key);
    const std::string line = c.key + " = " + c.value;
    const std::string document = with_line(kBase, c.table, c.key, line);
    config::Settings expected = defaults;
    c.set(expected);
    // A value equal to the default would let the test pass even if the reader ignored the key.
    ASSERT_NE(expected, defaults) << "the case must change something";

    const config::Settings read = parsed(document);
    // Comparing whole records also catches a value that lands in the wrong field or disturbs
    // another one.
    EXPECT_EQ(read, expected) << document;
    // A known key is never taken for an unknown one: it would be written twice.
    const config::UnknownEntries unknown = config::collect_unknown(document);
    EXPECT_EQ(unknown, config::UnknownEntries{});

    const std::string saved = config::settings_to_toml(read, unknown);
    const auto table_lines = lines_of_table(saved, c.table);
    // Looks in the key's own table, so a line written under another header does not count.
    EXPECT_EQ(std::count(table_lines.begin(), table_lines.end(), line), 1) << saved;
    EXPECT_EQ(parsed(saved), read) << saved;
  }
}

// Each table in turn gets two stray keys, while the document also carries an unknown key at the
// top and an unknown table at the end.
TEST(SettingsRoundTrip, UnknownKeysOfEveryTableSurviveASave) {
  for (std::size_t i = 0; i < kFileLayout.size(); ++i) {
    const std::string& table = kFileLayout[i].first;
    SCOPED_TRACE(table);
    // A misspelt key, and a key that is known only in another table.
    const std::string& foreign = kFileLayout[(i + 1) % kFileLayout.size()].second.front();
    const std::string extra = "nfc_spi_sped = 5\n" + foreign + " = \"elsewhere\"\n";
    std::string document = kBase;
    // The 3 stands for the two brackets and the newline, so the stray keys go right below the
    // header and ahead of the known keys.
    document.insert(document.find("[" + table + "]\n") + table.size() + 3, extra);
    // The top-level key has to come before the first header, or it would belong to a table.
    document = "top_level = 1\n" + document + "[vendor]\nname = \"erp\"\n";

    const config::Settings read = parsed(document);
    EXPECT_EQ(read, parsed(kBase));
    const config::UnknownEntries unknown = config::collect_unknown(document);
    // Stops before `begin()` is dereferenced, and shows that the stray keys were filed under one
    // table only.
    ASSERT_EQ(unknown.inside.size(), 1u);
    EXPECT_EQ(unknown.inside.begin()->first, table);
    EXPECT_EQ(unknown.top, "top_level = 1\n");
    EXPECT_EQ(unknown.tables, "[vendor]\nname = \"erp\"\n");

    // The unknown keys close their own table (in the order the TOML writer gives them).
    const std::string saved = config::settings_to_toml(read, unknown);
    std::vector<std::string> expected_tail = {"nfc_spi_sped = 5", foreign + " = \"elsewhere\""};
    const auto table_lines = lines_of_table(saved, table);
    // The tail below starts two lines before the end, which needs at least two lines.
    ASSERT_GE(table_lines.size(), 2u) << saved;
    std::vector<std::string> tail(table_lines.end() - 2, table_lines.end());
    // Both sides are sorted so that only the presence of the two lines at the end of the table is
    // tested, not their order.
    std::sort(expected_tail.begin(), expected_tail.end());
    std::sort(tail.begin(), tail.end());
    EXPECT_EQ(tail, expected_tail) << saved;
    EXPECT_EQ(parsed(saved), read) << saved;
    // Collecting from the saved text must give the same entries again, so repeated saves neither
    // lose nor duplicate them.
    EXPECT_EQ(config::collect_unknown(saved), unknown) << saved;
  }
}

}  // namespace
