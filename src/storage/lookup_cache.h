#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

struct sqlite3;

namespace storage {

// The rows that the offline lookup reads for one (type, terminal) pair, kept between lookups so
// that a lookup costs the decryptions and little else. Holds what the file holds — employee ids
// and the decoded stored identifiers (nonce, ciphertext, tag) — and never a decrypted identifier.
// Loaded on first use and dropped whenever the tables may have changed: by the Database's own
// writes through invalidate(), by other connections to the file through SQLite's data version.
// Not thread-safe: the Database's mutex guards it together with the connection.
class LookupCache {
 public:
  struct Candidate {
    std::int64_t user_id = 0;
    std::size_t offset = 0;  // of the decoded identifier in Candidates::bytes
    std::size_t size = 0;
    int problem = -1;  // index into Candidates::problems, or -1
  };

  // A row that cannot be used as it is: either its identifier does not decode (the lookup warns
  // and goes on) or one of its columns has the wrong type (the lookup ends with the error).
  struct Problem {
    core::AppError error;
    bool ends_lookup = false;
  };

  struct Candidates {
    std::string type;
    std::optional<std::string> terminal_id;
    std::vector<Candidate> rows;  // in the order the statement yielded them
    std::string bytes;
    std::vector<Problem> problems;

    std::string_view identifier(const Candidate& c) const { return std::string_view(bytes).substr(c.offset, c.size); }
  };

  // The candidates of `type` for `terminal_id`, loaded when missing or stale. The pointer stays
  // valid until the next call of get() or invalidate().
  core::Result<const Candidates*> get(sqlite3* db, std::string_view type, std::optional<std::string_view> terminal_id);

  // Every write of `users` or `auth_methods` through the own connection calls this: SQLite's data
  // version reports only the writes of other connections.
  void invalidate() { sets_.clear(); }

 private:
  // Callers use a handful of pairs (one per identification type); more are loaded, not kept.
  static constexpr std::size_t kMaxSets = 8;

  std::optional<std::int64_t> data_version_;
  std::vector<std::unique_ptr<Candidates>> sets_;  // oldest first
};

}  // namespace storage
