#pragma once

#include <string>
#include <vector>

namespace translations::testing {

// One row of tests/data/translations/catalogue_texts.tsv: the texts as written in the documents
// (escaped) and as read (line breaks resolved).
struct ExpectedText {
  std::string table;
  std::string key;
  std::string german_escaped;
  std::string english_escaped;
  std::string german;
  std::string english;
};

// All 143 rows, in document order.
const std::vector<ExpectedText>& expected_texts();

// The expected text of `key`, read form, in "de" or "en".
const std::string& expected_text(const std::string& key, const std::string& language);

}  // namespace translations::testing
