#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"

namespace storage {

inline constexpr const char* kSaltFileName = "identifier_salt";
inline constexpr std::size_t kSaltLength = 35;

// A fresh salt from the system's secure random generator: six groups of five lower-case letters
// joined by hyphens (35 characters).
core::Result<std::string> generate_identifier_salt();

// The salt for the identifier key: `configured` when given, else the content of the root-only
// file `identifier_salt` in `dir`, which is generated once (mode 0600, written atomically) when
// missing. The salt never goes to a log line.
core::Result<std::string> resolve_identifier_salt(const std::optional<std::string>& configured,
                                                  const std::filesystem::path& dir);

}  // namespace storage
