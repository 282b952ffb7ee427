// The two embedded catalogue documents: their layout, their agreement with each other, and every
// text against the expected catalogue.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "expected_texts.h"
#include "translations/embedded.h"
#include "translations/translations.h"

namespace translations {
namespace {

using testing::expected_texts;

// One embedded document, the function that returns its text, and the title expected on its first
// line.
struct Document {
  const char* language;
  std::string_view (*text)();
  const char* title;
};

// The test that compares both documents takes German from index 0 and English from index 1.
const Document kDocuments[] = {
    {"de", &embedded::german_document, "# German translations (Default)"},
    {"en", &embedded::english_document, "# English translations"},
};

// A final line feed does not open another line: "a\n\nb\n" gives "a", "" and "b". A last line
// without a line feed is still returned.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A key line as the documents write it: the bare key, " = ", a basic string without escapes other
// than \n.
const std::regex kKeyLine(R"re(^([a-z0-9_]+) = "((?:[^"\\]|\\n)*)"$)re");
// Dots are not allowed here, so a header for a nested table counts as a line out of place.
const std::regex kHeaderLine(R"re(^\[([a-z_]+)\]$)re");

// The last field holds the text as written when it comes from key_lines, but the resolved text in
// the test that reads the record. Both sides of a comparison must therefore use the same form.
struct Line {
  std::string table;
  std::string key;
  std::string escaped;
  bool operator==(const Line&) const = default;
};

// Splits a document into its key lines, failing the test on any line outside the expected layout.
std::vector<Line> key_lines(const Document& document) {
  const std::string_view text = document.text();
  EXPECT_TRUE(!text.empty() && text.back() == '\n') << document.language << ": last line must end with a line feed";
  const auto lines = lines_of(text);
  // The number follows from the layout: 3 opening lines, 20 table headers, 19 empty lines between
  // the tables and 143 key lines make 185.
  EXPECT_EQ(lines.size(), 185u) << document.language;
  // The checked access throws when the document is too short, where plain indexing would read past
  // the end.
  EXPECT_EQ(lines.at(0), document.title);
  EXPECT_EQ(lines.at(1), "# Velko Time Terminal");
  EXPECT_EQ(lines.at(2), "");

  std::vector<Line> result;
  std::string table;
  // Starting after the three opening lines means that the line before index i exists in every
  // check below.
  for (std::size_t i = 3; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    std::smatch match;
    if (std::regex_match(line, match, kHeaderLine)) {
      // The first header has no table before it; any later one must follow an empty line.
      EXPECT_TRUE(table.empty() || lines[i - 1].empty())
          << document.language << " line " << i + 1 << ": tables are separated by one empty line";
      // The key lines that follow belong to this table until the next header.
      table = match[1];
    } else if (std::regex_match(line, match, kKeyLine)) {
      EXPECT_FALSE(table.empty()) << document.language << " line " << i + 1;
      // The second group keeps "\n" as the two characters written in the document, so it can be
      // compared with the escaped form of the expected texts.
      result.push_back({table, match[1], match[2]});
    } else {
      // An empty line is accepted just between a filled line and a header, so two in a row or one
      // at the end fail. The bounds check stands before the look at the next line, which would
      // otherwise run past the last one.
      EXPECT_TRUE(line.empty() && i + 1 < lines.size() && !lines[i - 1].empty() &&
                  std::regex_match(lines[i + 1], kHeaderLine))
          << document.language << " line " << i + 1 << " is out of place: '" << line << "'";
    }
  }
  return result;
}

TEST(EmbeddedDocuments, FollowTheDocumentLayout) {
  const std::vector<std::string> table_order = {"general",
                                                "idle",
                                                "auth",
                                                "action",
                                                "success",
                                                "errors",
                                                "no_config",
                                                "fingerprint_enroll",
                                                "nfc_enroll",
                                                "admin_general",
                                                "admin_tabs",
                                                "admin_system",
                                                "admin_network",
                                                "admin_auth",
                                                "admin_fingerprints",
                                                "admin_maintenance",
                                                "update_modal",
                                                "wifi_modal",
                                                "keyboard",
                                                "admin_support"};
  for (const auto& document : kDocuments) {
    std::vector<std::string> tables;
    for (const auto& line : key_lines(document)) {
      // Neighbouring key lines of one table count once. A table that is split would appear twice
      // and one without keys would be missing, so either makes the comparison fail.
      if (tables.empty() || tables.back() != line.table) {
        tables.push_back(line.table);
      }
    }
    EXPECT_EQ(tables, table_order) << document.language;
  }
}

TEST(EmbeddedDocuments, HoldTheSameTablesAndKeysInTheSameOrder) {
  const auto german = key_lines(kDocuments[0]);
  const auto english = key_lines(kDocuments[1]);
  // Both sizes are checked first because the loop uses one index for both lists.
  ASSERT_EQ(german.size(), 143u);
  ASSERT_EQ(english.size(), 143u);
  for (std::size_t i = 0; i < german.size(); ++i) {
    // The tuples hold references to table and key and leave out the text, which differs between
    // the languages.
    EXPECT_EQ(std::tie(german[i].table, german[i].key), std::tie(english[i].table, english[i].key)) << "entry " << i;
  }
}

TEST(EmbeddedDocuments, WriteEveryExpectedTextLineByLine) {
  const auto& expected = expected_texts();
  ASSERT_EQ(expected.size(), 143u);
  for (const auto& document : kDocuments) {
    const bool english = std::string_view(document.language) == "en";
    std::vector<Line> wanted;
    for (const auto& row : expected) {
      wanted.push_back({row.table, row.key, english ? row.english_escaped : row.german_escaped});
    }
    const auto lines = key_lines(document);
    ASSERT_EQ(lines.size(), wanted.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Joining the parts into one string makes a mismatch print as a whole entry, such as
      // "general.or = or", instead of as raw bytes of a Line.
      EXPECT_EQ(lines[i].table + "." + lines[i].key + " = " + lines[i].escaped,
                wanted[i].table + "." + wanted[i].key + " = " + wanted[i].escaped)
          << document.language;
    }
  }
}

// Reading each document yields a record whose texts, visited in document order, are exactly the
// expected ones; this also proves that every record field carries the key it is named after.
TEST(EmbeddedDocuments, ReadIntoTheExpectedRecord) {
  for (const auto& document : kDocuments) {
    const bool english = std::string_view(document.language) == "en";
    auto catalogue = read_document(document.language, document.text());
    ASSERT_TRUE(catalogue.ok()) << catalogue.error().report();

    std::vector<Line> read;
    // The visitor passes views and a reference, so the parts are copied before they are kept.
    for_each_text(catalogue.value(), [&](std::string_view table, std::string_view key, const std::string& text) {
      read.push_back({std::string(table), std::string(key), text});
    });
    const auto& expected = expected_texts();
    ASSERT_EQ(read.size(), expected.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
      const auto& row = expected[i];
      // This compares the read form, where a line break is a real character, unlike the test
      // above. The parentheses keep the macro from splitting the braced value at its commas.
      EXPECT_EQ(read[i], (Line{row.table, row.key, english ? row.english : row.german})) << document.language;
    }
  }
}

// Uniqueness matters because expected_text searches by key alone and returns the first row that
// fits; a second row with the same key could not be reached.
TEST(EmbeddedDocuments, KeyNamesAreUniqueAcrossTables) {
  std::vector<std::string> keys;
  for (const auto& row : expected_texts()) {
    keys.push_back(row.key);
  }
  // The search below compares neighbours only, so equal keys must first be brought together.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
}

TEST(EmbeddedDocuments, ResolveLineBreaksAndKeepNonAsciiText) {
  auto german = read_document("de", embedded::german_document());
  auto english = read_document("en", embedded::english_document());
  ASSERT_TRUE(german.ok() && english.ok());
  EXPECT_EQ(german.value().no_config.generate_config_hint,
            "Generieren Sie die Konfiguration im Kalto ERP\nunter Einstellungen \u2192 Zeiterfassung \u2192 Terminals");
  // Both line breaks at the end must survive the reading.
  EXPECT_EQ(english.value().update_modal.update_starting, "Starting system update...\n\n");
  EXPECT_EQ(german.value().general.close, "Schlie\u00dfen");
  // The fields for the keys "delete" and "or" end in an underscore because both words are reserved
  // in C++.
  EXPECT_EQ(german.value().general.delete_, "L\u00f6schen");
  EXPECT_EQ(english.value().general.or_, "or");
  EXPECT_EQ(german.value().admin_support.support_port, "Support PIN");
}

}  // namespace
}  // namespace translations
