/*
 * Checks how TOML text becomes a settings record and how a record is written back. The tests start
 * from one minimal document and edit or extend its text, then look at the parsed fields or at the
 * error. Failures are compared mainly by the last line of the report, with separate tests for the
 * position block above it. The writer tests go the other way, from a parsed record to text, and in
 * one case back again.
 */
#include <gtest/gtest.h>

#include "config/toml_mapping.h"

namespace {

// Holds only the keys without a default; the last three tables are bare headers. Text appended to
// it therefore lands in `[ui]` unless it opens a table of its own, and the edits below rely on
// these exact lines.
const std::string kMinimal =
    "[terminal]\nid = \"T1\"\nname = \"Eingang\"\ncompany = \"Firma\"\n"
    "[api]\nbase_url = \"https://server\"\napi_key = \"k\"\n"
    "[hardware]\n[auth]\n[ui]\n";

// The message under the position block of a parse error.
std::string last_line(const std::string& text) {
  // Without a newline, `rfind` gives `npos`, and adding 1 wraps to 0, so a message of one line is
  // returned whole.
  return text.substr(text.rfind('\n') + 1);
}

TEST(SettingsMapping, MinimalDocumentTakesEveryDefault) {
  auto s = config::parse_settings(kMinimal);
  // The assertion must come before the first `->`, because a failed result holds no settings. The
  // streamed report is evaluated only on failure, so `error()` is not called on a good result.
  ASSERT_TRUE(s.ok()) << s.error().report();
  EXPECT_EQ(s->terminal.id, "T1");
  EXPECT_EQ(s->api.timeout_seconds, 10u);
  EXPECT_EQ(s->api.sync_interval_seconds, 60u);
  const auto& h = s->hardware;
  EXPECT_EQ(h.fingerprint_uart, "/dev/ttyAMA0");
  EXPECT_EQ(h.fingerprint_baud, 57600u);
  EXPECT_FALSE(h.fingerprint_wakeup_pin.has_value());
  EXPECT_EQ(h.nfc_spi_bus, 0);
  EXPECT_EQ(h.nfc_spi_cs, 0);
  EXPECT_EQ(h.nfc_spi_speed, 1000000u);
  EXPECT_EQ(h.nfc_irq_pin, 25);
  EXPECT_EQ(h.nfc_rst_pin, 24);
  EXPECT_EQ(h.buzzer_pin, 18);
  EXPECT_TRUE(h.buzzer_enabled);
  EXPECT_TRUE(s->auth.fingerprint_enabled);
  EXPECT_TRUE(s->auth.nfc_enabled);
  EXPECT_TRUE(s->auth.pin_enabled);
  EXPECT_EQ(s->auth.session_timeout_seconds, 30u);
  EXPECT_FALSE(s->auth.admin_pin_hash.has_value());
  EXPECT_TRUE(s->ui.show_logo);
  EXPECT_FALSE(s->ui.logo_path.has_value());
  EXPECT_EQ(s->ui.primary_color, "#2563eb");
  EXPECT_EQ(s->ui.success_duration_ms, 3000u);
  EXPECT_EQ(s->ui.brightness, 200);
  EXPECT_EQ(s->ui.language, "de");
  EXPECT_FALSE(s->support.has_value());
  EXPECT_FALSE(s->config_path.has_value());
}

// A bare `[support]` header is enough to create the record with its defaults, unlike the minimal
// document, where the optional stays empty. It still does not count as configured: support is
// disabled and no host is given.
TEST(SettingsMapping, EmptySupportTableIsPresentButNotConfigured) {
  auto s = config::parse_settings(kMinimal + "[support]\n");
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(s->support.has_value());
  EXPECT_FALSE(s->support->enabled);
  EXPECT_FALSE(s->support->vps_host.has_value());
  EXPECT_EQ(s->support->vps_port, 22);
  EXPECT_EQ(s->support->vps_user, "tunnel");
  EXPECT_EQ(s->support->ssh_key_path, "/opt/velko-time-terminal/support_key");
  EXPECT_FALSE(s->support_configured());
}

// Changes the first occurrence only. `from` must occur in `text`: otherwise `find` gives `npos`
// and `std::string::replace` throws `std::out_of_range`.
std::string replace(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// When several fields are missing, the first one is named: an empty document reports `terminal`,
// and a bare `[terminal]` reports `id`. A wrong kind is an "invalid type", while an integer
// outside the field's range is an "invalid value", such as 256 for a u8. The cases that give `ui`
// a plain value put it before the first header, since further down it would become a key of
// whichever table was open.
TEST(SettingsMapping, ErrorTable) {
  struct Case {
    std::string document;
    std::string message;
  } cases[] = {
      {"", "missing field `terminal`"},
      {replace(kMinimal, "[hardware]\n", ""), "missing field `hardware`"},
      {replace(kMinimal, "id = \"T1\"\nname = \"Eingang\"\ncompany = \"Firma\"\n", ""), "missing field `id`"},
      {replace(kMinimal, "id = \"T1\"", "id = 42"), "invalid type: integer `42`, expected a string"},
      {kMinimal + "x = 1\n[support]\nvps_port = 70000\n", "invalid value: integer `70000`, expected u16"},
      {replace(kMinimal, "[hardware]\n", "[hardware]\nnfc_spi_bus = 256\n"),
       "invalid value: integer `256`, expected u8"},
      {replace(kMinimal, "[hardware]\n", "[hardware]\nbuzzer_pin = -1\n"), "invalid value: integer `-1`, expected u8"},
      {replace(kMinimal, "api_key = \"k\"\n", "api_key = \"k\"\ntimeout_seconds = \"10\"\n"),
       "invalid type: string \"10\", expected u64"},
      {replace(kMinimal, "[auth]\n", "[auth]\npin_enabled = 1.5\n"),
       "invalid type: floating point `1.5`, expected a boolean"},
      {"ui = 3\n" + replace(kMinimal, "[ui]\n", ""), "invalid type: integer `3`, expected struct UiSettings"},
      {"ui = [1]\n" + replace(kMinimal, "[ui]\n", ""), "invalid type: sequence, expected struct UiSettings"},
      // Found values are shown the way a reader of the message expects them, not in TOML syntax.
      {replace(kMinimal, "api_key = \"k\"\n", "api_key = \"k\"\ntimeout_seconds = 10.0\n"),
       "invalid type: floating point `10.0`, expected u64"},
      {replace(kMinimal, "[ui]\n", "[ui]\nbrightness = 1e-7\n"),
       "invalid type: floating point `0.0000001`, expected u8"},
      {replace(kMinimal, "[ui]\n", "[ui]\nbrightness = 1.5e3\n"), "invalid type: floating point `1500.0`, expected u8"},
      {replace(kMinimal, "[ui]\n", "[ui]\nbrightness = -inf\n"), "invalid type: floating point `-inf`, expected u8"},
      {replace(kMinimal, "[ui]\n", "[ui]\nbrightness = nan\n"), "invalid type: floating point `NaN`, expected u8"},
      {replace(kMinimal, "[hardware]\n", "[hardware]\nnfc_spi_bus = \"a\\tb\\\"c\\u001b\"\n"),
       "invalid type: string \"a\\tb\\\"c\\u{1b}\", expected u8"},
      {replace(kMinimal, "[ui]\n", "[ui]\nlanguage = false\n"), "invalid type: boolean `false`, expected a string"},
      {replace(kMinimal, "[ui]\n", "[ui]\nlanguage = {}\n"), "invalid type: map, expected a string"},
  };
  for (const auto& c : cases) {
    auto s = config::parse_settings(c.document);
    ASSERT_FALSE(s.ok()) << c.document;
    EXPECT_EQ(last_line(s.error().plain()), c.message) << s.error().plain();
    // Searching backwards from index 0 can match only at the start, so this checks that the report
    // begins with the prefix.
    EXPECT_EQ(s.error().plain().rfind("TOML parse error at line ", 0), 0u);
  }
}

TEST(SettingsMapping, ErrorShowsTheOffendingLineAndColumn) {
  auto s = config::parse_settings(replace(kMinimal, "id = \"T1\"", "id = 42"));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().plain(),
            "TOML parse error at line 2, column 6\n  |\n2 | id = 42\n  |      ^^\n"
            "invalid type: integer `42`, expected a string");
}

// The header is never closed, so the TOML reader itself rejects the text. Only the line is
// checked, leaving the reader's own wording free.
TEST(SettingsMapping, SyntaxErrorIsReportedWithPosition) {
  auto s = config::parse_settings("[terminal\nid = 1\n");
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().plain().find("TOML parse error at line 1"), std::string::npos) << s.error().plain();
}

// The reader would recurse once per key part; such a document must fail cleanly, not overflow the
// stack.
TEST(SettingsMapping, KeysNestedTooDeepAreRefused) {
  // With the closing `a` added below, this makes a key of 60001 parts, far past the limit of 1000.
  std::string dotted;
  for (int i = 0; i < 60000; ++i) dotted += "a.";
  // Arrays of inline tables over many lines, each line with a long dotted key: no line is deep by
  // itself, the document is.
  std::string spread = "x = [\n";
  // The first such line reaches 902 levels: the outer bracket, its own brace and 900 dots. On the
  // hundredth line, 199 brackets are already open, so its brace and dots bring the depth to at
  // least 1100.
  std::string long_key;
  for (int i = 0; i < 900; ++i) long_key += "k.";
  for (int level = 0; level < 100; ++level) spread += "{" + long_key + "k = [\n";
  spread += "1\n";
  for (int level = 0; level < 100; ++level) spread += "]}\n";
  spread += "]\n";
  // The deep part sits in turn in a key, in a table header, after a multi-line string, at the top
  // of the document and inside an unknown table. The eight quotes are a string holding two quotes:
  // three open it and the last three close it, so what follows must count again.
  for (const std::string& doc : {kMinimal + dotted + "a = 1\n", kMinimal + "[" + dotted + "a]\n",
                                 "x = \"\"\"\"\"\"\"\"\n" + dotted + "a = 1\n" + kMinimal, spread + kMinimal,
                                 kMinimal + "[unknown]\n" + spread}) {
    auto s = config::parse_settings(doc);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(last_line(s.error().plain()), "too deeply nested: more than 1000 levels");
    EXPECT_EQ(s.error().plain().rfind("TOML parse error at line ", 0), 0u);
  }
  // Dots in strings and comments do not count, and moderate nesting still loads.
  std::string many_dots(5000, '.');
  // The header and the key below it have 900 dots each. Together they would pass 1000, so the
  // document loads only if the header's levels are given back at its end.
  std::string nested;
  for (int i = 0; i < 900; ++i) nested += "n.";
  auto s = config::parse_settings(kMinimal + "[" + nested + "x]\n" + nested + "y = '" + many_dots + "' # " + many_dots +
                                  "\nz = \"\"\"\n" + many_dots + "\\\"\"\"\"\nw = '''" + many_dots + "''''\n");
  // The report quotes the source line, which here can run to thousands of characters, so the
  // failure output is cut short.
  EXPECT_TRUE(s.ok()) << s.error().plain().substr(0, 300);
}

// A misspelt key raises no error: `nfc_spi_sped` is passed over and `nfc_spi_speed` keeps its
// default.
TEST(SettingsMapping, UnknownKeysAreIgnoredAndOddValuesKept) {
  auto s = config::parse_settings(
      replace(kMinimal, "[hardware]\n", "[hardware]\nnfc_spi_sped = 5\nfingerprint_wakeup_pin = 17\n") +
      "[unknown]\na = 1\n");
  ASSERT_TRUE(s.ok()) << s.error().plain();
  EXPECT_EQ(s->hardware.nfc_spi_speed, 1000000u);
  EXPECT_EQ(s->hardware.fingerprint_wakeup_pin, 17);
  auto big =
      config::parse_settings(replace(kMinimal, "api_key = \"k\"\n", "api_key = \"k\"\nsync_interval_seconds = 300\n"));
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(big->api.sync_interval_seconds, 300u);
}

// Defaults are written out even though the source document did not give them. Optional values that
// are unset leave no line, and an absent support record leaves no `[support]` header. Tables are
// separated by one blank line, with none after the last.
TEST(SettingsWriter, LayoutIsFixedAndOptionalKeysAreLeftOut) {
  auto s = config::parse_settings(kMinimal);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(
      config::settings_to_toml(*s),
      "[terminal]\nid = \"T1\"\nname = \"Eingang\"\ncompany = \"Firma\"\n\n"
      "[api]\nbase_url = \"https://server\"\napi_key = \"k\"\ntimeout_seconds = 10\nsync_interval_seconds = 60\n\n"
      "[hardware]\nfingerprint_uart = \"/dev/ttyAMA0\"\nfingerprint_baud = 57600\nnfc_spi_bus = 0\nnfc_spi_cs = 0\n"
      "nfc_spi_speed = 1000000\nnfc_irq_pin = 25\nnfc_rst_pin = 24\nbuzzer_pin = 18\nbuzzer_enabled = true\n\n"
      "[auth]\nfingerprint_enabled = true\nnfc_enabled = true\npin_enabled = true\nsession_timeout_seconds = 30\n\n"
      "[ui]\nshow_logo = true\nprimary_color = \"#2563eb\"\nsuccess_duration_ms = 3000\nbrightness = 200\n"
      "language = \"de\"\n");
}

// Covers characters that need escaping in a TOML basic string, a control character among them,
// next to UTF-8 letters that must pass through unharmed.
TEST(SettingsWriter, AwkwardTextsReadBackUnchanged) {
  auto s = config::parse_settings(kMinimal);
  ASSERT_TRUE(s.ok());
  s->terminal.name = "Quote \" back\\slash\nnew line\ttab \x01 Grüße";
  // The minimal document has no support table, so the record must be created before a field is set
  // through the optional.
  s->support = config::SupportSettings{};
  s->support->vps_host = "host";
  auto again = config::parse_settings(config::settings_to_toml(*s));
  ASSERT_TRUE(again.ok()) << again.error().plain();
  EXPECT_EQ(again->terminal.name, s->terminal.name);
  EXPECT_EQ(again->support->vps_host, "host");
}

}  // namespace
