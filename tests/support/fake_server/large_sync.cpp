/*
 * Builds the JSON text of a sync answer by appending one formatted record per employee to a single
 * string, so memory and run time grow linearly with the count.
 */
#include "support/fake_server/large_sync.h"

#include <fmt/format.h>

#include <cstdint>

namespace fake_server {

std::string full_sync_answer(std::size_t employees) {
  std::string escaped_name;
  // Each escape takes six bytes, so the name costs 384 bytes on the wire and decodes to 64
  // characters.
  for (int i = 0; i < 64; ++i) escaped_name += "\\u00e4";
  std::string body = R"({"success":true,"data":{"users":[)";
  for (std::size_t k = 0; k < employees; ++k) {
    const auto n = static_cast<std::int64_t>(k);
    // Three consecutive ids per employee: k = 1 uses the base plus 3, 4 and 5.
    const std::int64_t method = 9'000'000'000'000'000'000 + 3 * n;
    body +=
        fmt::format(R"({}{{"id":{},"name":"{}","status":"stopped","auth_methods":[)"
                    R"({{"id":{},"type":"pin","identifier":"{:064x}","name":"PIN"}},)"
                    R"({{"id":{},"type":"nfc","identifier":"04A1B2C3{:012X}","name":"Karte"}},)"
                    R"({{"id":{},"type":"fingerprint","identifier":"199","name":"{}","terminal_id":"terminal-01"}}]}})",
                    k == 0 ? "" : ",", 1'000'000'000'000'000'000 + n, escaped_name, method, k, method + 1, k,
                    method + 2, escaped_name.substr(0, escaped_name.size() / 2));
  }
  body += R"(],"synced_at":"2024-01-01T00:00:00Z"}})";
  return body;
}

}  // namespace fake_server
