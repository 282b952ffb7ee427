#pragma once

// The catalogue reader over a parsed document. Only the library itself and its tests include this:
// the TOML parser stays out of every other translation unit.

#include <toml++/toml.h>

#include "translations/catalogue.h"
#include "translations/read_error.h"

namespace translations {

// Reads the root table of a parsed catalogue document. All or nothing: every table and every key
// must be present as a string; tables and keys that name no field are ignored.
ReadResult<Translations> read_catalogue(const toml::table& root);

}  // namespace translations
