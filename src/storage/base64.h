#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace storage {

// RFC 4648 base64, standard alphabet, padded, no line breaks.
std::string base64_encode(std::string_view bytes);

// Strict decoding into `out` (its capacity is reused): the length must be a multiple of 4, only
// the alphabet is allowed, "=" only as one or two final padding characters, and the bits that the
// padding leaves over in the last character must be zero.
core::Status base64_decode(std::string_view text, std::string& out);

}  // namespace storage
