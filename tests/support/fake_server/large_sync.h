#pragma once

#include <cstddef>
#include <string>

namespace fake_server {

// The answer of a full sync of `employees` employees, each with a PIN, a card of 10 bytes and a
// fingerprint, in the costliest form a real server writes: 64-character names as \u escapes,
// 19-digit ids. Every identifier differs.
std::string full_sync_answer(std::size_t employees);

}  // namespace fake_server
