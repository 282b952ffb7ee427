#pragma once

#include <string_view>

// The two catalogue documents, compiled into the program from de.toml and en.toml.
namespace translations::embedded {

std::string_view german_document();
std::string_view english_document();

}  // namespace translations::embedded
