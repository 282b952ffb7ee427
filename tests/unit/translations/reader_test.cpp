// The catalogue reader: which documents read, which fail, and the error each failure produces.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "translations/catalogue.h"
#include "translations/embedded.h"
#include "translations/reader.h"
#include "translations/translations.h"

namespace translations {
namespace {

// Returns a copy that the cases can edit without touching the embedded text.
std::string german() {
  return std::string(embedded::german_document());
}

// Offset of the first line that starts with `line_prefix`.
std::size_t line_start(const std::string& doc, const std::string& line_prefix) {
  // The first line has no line feed before it, so the search below would miss it.
  if (doc.starts_with(line_prefix)) {
    return 0;
  }
  // The leading line feed ties the match to the start of a line: "or = " finds that key and not
  // the end of "unknown_error = ". The first match wins.
  const std::size_t at = doc.find("\n" + line_prefix);
  if (at == std::string::npos) {
    // Throwing makes a case fail clearly when its prefix no longer occurs, instead of testing an
    // unchanged document.
    throw std::runtime_error("no line starting with " + line_prefix);
  }
  return at + 1;
}

// 1-based line number of the line that starts with `line_prefix`.
std::uint32_t line_of(const std::string& doc, const std::string& line_prefix) {
  const std::size_t at = line_start(doc, line_prefix);
  return static_cast<std::uint32_t>(std::count(doc.begin(), doc.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1);
}

// The replacement may hold several lines, which is how cases insert a key below a header. An empty
// one removes the line altogether.
std::string replace_line(std::string doc, const std::string& line_prefix, const std::string& replacement) {
  const std::size_t at = line_start(doc, line_prefix);
  const std::size_t end = doc.find('\n', at);
  // The length includes the line feed of the old line, so a new one is added after the replacement
  // and no empty line is left behind on removal.
  doc.replace(at, end - at + 1, replacement.empty() ? "" : replacement + "\n");
  return doc;
}

std::string without_line(std::string doc, const std::string& line_prefix) {
  return replace_line(std::move(doc), line_prefix, "");
}

// Removes a table: its header and every line up to the next empty line.
std::string without_table(std::string doc, const std::string& table) {
  const std::size_t at = line_start(doc, "[" + table + "]");
  std::size_t end = doc.find("\n\n", at);
  // Two more characters take the separating empty line along. The last table has none after it and
  // is cut to the end of the document.
  end = end == std::string::npos ? doc.size() : end + 2;
  doc.erase(at, end - at);
  return doc;
}

std::string appended(std::string doc, const std::string& text) {
  return doc + text;
}

// Calls the catalogue reader directly, so that a failure arrives as a ReadError with its position
// and path, before read_document wraps it into the document error.
ReadResult<Translations> read(const std::string& doc) {
  return read_catalogue(toml::parse(doc));
}

// The unedited German document, read once and shared by the accepted cases. Should it fail to
// read, value() is called on an error.
const Translations& reference() {
  static const Translations catalogue = read(german()).value();
  return catalogue;
}

// Compares the texts in the order of the visit. Names of tables and keys can be left out because
// both records have the same fields.
bool same_texts(const Translations& a, const Translations& b) {
  std::vector<std::string> left;
  std::vector<std::string> right;
  for_each_text(a, [&](auto, auto, const std::string& text) { left.push_back(text); });
  for_each_text(b, [&](auto, auto, const std::string& text) { right.push_back(text); });
  return left == right;
}

// A faulty document and the error it must produce. The document is a function, so it is built when
// the test runs and an exception from the line helpers fails that one test.
struct Rejected {
  const char* name;
  std::function<std::string()> document;
  std::string message;
  // The keys from the root down to the fault; empty when a whole table is missing.
  std::vector<std::string> path;
  // Line prefix whose line the error points at (column from `column`), or nothing.
  std::optional<std::string> at_line;
  // Counted from 1. It stays 1 for a missing key, whose error points at the start of its table's
  // header.
  std::uint32_t column = 1;
};

// GoogleTest finds this by argument type and prints the case name instead of the bytes of the
// struct.
void PrintTo(const Rejected& c, std::ostream* os) {
  *os << c.name;
}

class RejectedDocuments : public ::testing::TestWithParam<Rejected> {};

TEST_P(RejectedDocuments, FailWithTheFirstFaultNamed) {
  const Rejected& c = GetParam();
  // The edited text is kept because the expected line number has to be counted in it, not in the
  // German document.
  const std::string doc = c.document();
  const auto result = read(doc);
  ASSERT_FALSE(result.ok());
  std::optional<Position> position;
  // Without a prefix the error must carry no position at all, as for a missing table, which has no
  // line to point at.
  if (c.at_line) {
    position = Position{line_of(doc, *c.at_line), c.column};
  }
  // Message, position and path are compared as a whole, so a right message at a wrong place fails
  // too.
  EXPECT_EQ(result.error(), (ReadError{c.message, position, c.path})) << result.error().to_string();
}

// A wrong type is reported at the value, not at the key: "enter_pin = " has 12 characters, so the
// value stands in column 13, and after "idle = " it stands in column 8. A missing key is reported
// at its table's header instead. When several are missing, the declared order decides, so
// "general" is named before "keyboard". The case names become test names and may hold only letters
// and digits.
INSTANTIATE_TEST_SUITE_P(
    Reader, RejectedDocuments,
    ::testing::Values(
        Rejected{"EmptyDocument", [] { return std::string(); }, "missing field `general`", {}, {}},
        Rejected{
            "MissingTable", [] { return without_table(german(), "wifi_modal"); }, "missing field `wifi_modal`", {}, {}},
        Rejected{"FirstMissingTableInDeclaredOrder",
                 [] { return without_table(without_table(german(), "keyboard"), "general"); },
                 "missing field `general`",
                 {},
                 {}},
        Rejected{"CapitalisedTableName",
                 [] { return replace_line(german(), "[general]", "[General]"); },
                 "missing field `general`",
                 {},
                 {}},
        Rejected{"MissingKey",
                 [] { return without_line(german(), "nfc_not_available = "); },
                 "missing field `nfc_not_available`",
                 {"nfc_enroll"},
                 "[nfc_enroll]"},
        Rejected{"FirstMissingKeyInDeclaredOrder",
                 [] { return without_line(without_line(german(), "admin_pin_invalid = "), "admin_pin_hint = "); },
                 "missing field `admin_pin_hint`",
                 {"admin_auth"},
                 "[admin_auth]"},
        Rejected{"KeyDifferingInCaseOnly",
                 [] { return replace_line(german(), "clock_in = ", "Clock_in = \"Kommen\""); },
                 "missing field `clock_in`",
                 {"action"},
                 "[action]"},
        Rejected{"KeyOfAnotherTable",
                 [] { return without_line(german(), "never = "); },
                 "missing field `never`",
                 {"general"},
                 "[general]"},
        Rejected{"IntegerText",
                 [] { return replace_line(german(), "enter_pin = ", "enter_pin = 5"); },
                 "invalid type: integer `5`, expected a string",
                 {"idle", "enter_pin"},
                 "enter_pin = ",
                 13},
        Rejected{"BooleanText",
                 [] { return replace_line(german(), "spacebar = ", "spacebar = true"); },
                 "invalid type: boolean `true`, expected a string",
                 {"keyboard", "spacebar"},
                 "spacebar = ",
                 12},
        Rejected{"ArrayText",
                 [] { return replace_line(german(), "timeout = ", "timeout = [\"x\"]"); },
                 "invalid type: an array, expected a string",
                 {"errors", "timeout"},
                 "timeout = ",
                 11},
        Rejected{"SectionGivenAsText",
                 [] { return "idle = \"x\"\n" + without_table(german(), "idle"); },
                 "invalid type: string \"x\", expected struct IdleTranslations",
                 {"idle"},
                 "idle = ",
                 8},
        // Faults in two tables: the one that stands first in the document is reported, although the
        // other sorts first by name.
        Rejected{"FirstFaultInDocumentOrder",
                 [] {
                   // The edits are nested, but each finds its line by prefix, so their order does
                   // not affect the result.
                   return replace_line(replace_line(german(), "support_vps = ", "support_vps = 1"),
                                       "enter_pin = ", "enter_pin = 2");
                 },
                 "invalid type: integer `2`, expected a string",
                 {"idle", "enter_pin"},
                 "enter_pin = ",
                 13}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A document that differs from the German one in layout or extra entries but must give the same
// texts.
struct Accepted {
  const char* name;
  std::function<std::string()> document;
};

void PrintTo(const Accepted& c, std::ostream* os) {
  *os << c.name;
}

class AcceptedDocuments : public ::testing::TestWithParam<Accepted> {};

TEST_P(AcceptedDocuments, ReadIntoTheSameRecord) {
  const auto result = read(GetParam().document());
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  // Comparing all texts also proves that an ignored entry did not replace a real one, such as a
  // "connection_status" placed in the wrong table.
  EXPECT_TRUE(same_texts(result.value(), reference()));
}

// Unknown tables, keys and nested tables are ignored, whatever their value type. Entries meant for
// the root are put before the German text, because after a header TOML would count them as part of
// that table.
INSTANTIATE_TEST_SUITE_P(
    Reader, AcceptedDocuments,
    ::testing::Values(
        Accepted{"UnknownTable", [] { return appended(german(), "\n[extra]\nanything = 1\n"); }},
        Accepted{"UnknownKey", [] { return replace_line(german(), "[admin_auth]", "[admin_auth]\nsomething = 7"); }},
        Accepted{"EmptyRootKey", [] { return "\"\" = \"ignored\"\n" + german(); }},
        Accepted{"SubTableOfASection", [] { return appended(german(), "\n[general.extra]\nx = \"y\"\n"); }},
        Accepted{
            "KeyOfAnotherSectionInsideASection",
            [] { return replace_line(german(), "[admin_network]", "[admin_network]\nconnection_status = \"x\""); }},
        Accepted{"TablesInAnotherOrder",
                 [] {
                   const std::string doc = german();
                   const std::size_t at = line_start(doc, "[general]");
                   // The two extra characters include the empty line after the table, so the part
                   // moves as a block.
                   const std::size_t end = doc.find("\n\n", at) + 2;
                   // The last table ends with a single line feed; the added one makes the empty
                   // line before the block. The table "general" then stands last.
                   return without_table(doc, "general") + "\n" + doc.substr(at, end - at);
                 }},
        Accepted{"InlineTableSection",
                 [] {
                   // The inline form stands at the top so that it belongs to the root, and the
                   // [idle] table is removed because TOML forbids defining a table twice.
                   return "idle = { nfc_card = \"NFC-Karte\", fingerprint = \"Fingerabdruck\", enter_pin = \"PIN "
                          "eingeben\" }\n" +
                          without_table(german(), "idle");
                 }}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// An empty text counts as present and is not treated as a missing key. The doubled backslash puts
// the two characters \n into the document, and reading turns them into one line feed.
TEST(Reader, AcceptsEmptyTextsAndResolvesLineBreaks) {
  const auto result =
      read(replace_line(replace_line(german(), "spacebar = ", "spacebar = \"\""), "or = ", "or = \"a\\nb\""));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value().keyboard.spacebar, "");
  EXPECT_EQ(result.value().general.or_, "a\nb");
}

TEST(Reader, ErrorTextNamesKeyPathAndPosition) {
  // The path is joined with dots, and both the path and the position follow the message.
  EXPECT_EQ(
      (ReadError{"invalid type: integer `5`, expected a string", Position{10, 13}, {"idle", "enter_pin"}}).to_string(),
      "invalid type: integer `5`, expected a string for key `idle.enter_pin` at line 10 column 13");
  // With an empty path and no position, both parts are left out and the message stands alone.
  EXPECT_EQ((ReadError{"missing field `general`", std::nullopt, {}}).to_string(), "missing field `general`");
}

// A key given twice never reaches the catalogue reader: the TOML reader rejects the document, and
// the failure names where.
TEST(Reader, DuplicateKeyFailsTheWholeDocument) {
  // The extra key goes directly below the header, so the German document's own enter_pin line
  // comes second and is the duplicate.
  const std::string doc = replace_line(german(), "[idle]", "[idle]\nenter_pin = \"x\"");
  const auto result = read_document("de", doc);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "Failed to parse embedded de translations");
  ASSERT_EQ(result.error().causes().size(), 1u);
  // The longer prefix passes over the inserted line, whose text is "x", and finds the second one,
  // where the error is expected.
  EXPECT_NE(result.error().causes()[0].find(" at line " + std::to_string(line_of(doc, "enter_pin = \"PIN"))),
            std::string::npos)
      << result.error().causes()[0];
}

TEST(Reader, DuplicateTableFailsTheWholeDocument) {
  // The language code just names the document in the message, so German text can be read as "en"
  // here.
  const auto result = read_document("en", german() + "\n[idle]\nnfc_card = \"x\"\n");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "Failed to parse embedded en translations");
}

TEST(Reader, RecordFailureBecomesTheCauseOfTheDocumentError) {
  const auto result = read_document("fr", without_line(german(), "rescan = "));
  ASSERT_FALSE(result.ok());
  // The header's line is counted in the unedited document. That works because the removed key
  // stands below the header, so the header keeps its number.
  EXPECT_EQ(result.error(), core::AppError("Failed to parse embedded fr translations",
                                           {"missing field `rescan` for key `wifi_modal` at line " +
                                            std::to_string(line_of(german(), "[wifi_modal]")) + " column 1"}));
}

}  // namespace
}  // namespace translations
