#pragma once

#include <string>
#include <string_view>

namespace core {

enum class QuoteStyle {
  // A TOML basic string: \" \\ \b \f \n \r \t, other control characters and DEL as \u00XX.
  toml,
  // A JSON string as compact writers give it: like toml, but \u00xx in lower case and DEL as it is.
  json,
  // A text inside an error message: \" \\ \n \r \t \0, other control characters as \u{x}.
  message,
};

// `text` between double quotes, escaped so that it reads back unchanged in that style.
std::string quote(std::string_view text, QuoteStyle style);

}  // namespace core
