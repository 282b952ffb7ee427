/*
 * Loads the expected catalogue from a tab-separated file, whose path is set by a macro at build
 * time, and serves it to the translation tests. The first call of expected_texts reads the file
 * and keeps the rows until the program ends; expected_text searches those same rows. Texts are
 * stored both as written and with line breaks resolved.
 */
#include "expected_texts.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace translations::testing {

namespace {

std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a backslash followed by n is resolved; any other backslash is kept. The four characters
    // a\nb become three, and the index skips the n.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  std::string field;
  // A trailing tab does not yield an empty last field, so a row whose English text is empty has
  // three fields and is rejected as malformed.
  while (std::getline(stream, field, '\t')) {
    fields.push_back(field);
  }
  return fields;
}

std::vector<ExpectedText> load() {
  std::ifstream file(TRANSLATIONS_TEXTS_FILE);
  if (!file) {
    throw std::runtime_error("cannot open " TRANSLATIONS_TEXTS_FILE);
  }
  std::vector<ExpectedText> rows;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line.front() == '#') {
      continue;
    }
    const auto fields = split_tabs(line);
    if (fields.size() != 4) {
      throw std::runtime_error("malformed row: " + line);
    }
    rows.push_back({fields[0], fields[1], fields[2], fields[3], unescape(fields[2]), unescape(fields[3])});
  }
  return rows;
}

}  // namespace

const std::vector<ExpectedText>& expected_texts() {
  // If loading throws, the variable stays uninitialised and the next call tries again.
  static const std::vector<ExpectedText> rows = load();
  return rows;
}

const std::string& expected_text(const std::string& key, const std::string& language) {
  for (const auto& row : expected_texts()) {
    if (row.key == key) {
      // Any language other than "en" gets German. The reference stays valid because the rows are
      // static.
      return language == "en" ? row.english : row.german;
    }
  }
  throw std::runtime_error("no expected text for " + key);
}

}  // namespace translations::testing
