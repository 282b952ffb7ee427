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

// A configured salt must be at least as long as a generated one; an empty or short salt would make
// the stored identifiers easy to reverse. The error names the setting, never its value.
core::Status check_configured_salt(const std::string& salt);

// The salt for the identifier key: `configured` when given (and valid), else the content of the
// root-only file `identifier_salt` in `dir`, which is generated once (mode 0600, written
// atomically) when missing; `generated` (optional) tells whether this call made it. The salt never
// goes to a log line.
core::Result<std::string> resolve_identifier_salt(const std::optional<std::string>& configured,
                                                  const std::filesystem::path& dir, bool* generated = nullptr);

}  // namespace storage
