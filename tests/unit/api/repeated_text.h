#pragma once

#include <string>

namespace api_test {

// `piece` written `times` times with `separator` between: long answers built from a small part.
inline std::string repeated(const std::string& piece, std::size_t times, const std::string& separator = ",") {
  std::string out;
  out.reserve((piece.size() + separator.size()) * times);
  for (std::size_t i = 0; i < times; ++i) {
    if (i > 0) out += separator;
    out += piece;
  }
  return out;
}

}  // namespace api_test
