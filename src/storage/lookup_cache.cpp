#include "storage/lookup_cache.h"

#include "storage/identifier_cipher.h"
#include "storage/sqlite_statement.h"

namespace storage {
namespace {

// The lookup reads every candidate anyway (random nonces make identifiers unsearchable), and the
// (type, identifier) index would only turn that into one random table access per row: the
// statements scan the table in storage order instead. The employee's name and work state are read
// for a matching row only, so that a changed work state leaves the candidates valid.
constexpr std::string_view kFindForTerminal =
    "SELECT am.identifier, u.id FROM auth_methods am NOT INDEXED "
    "JOIN users u ON am.user_id = u.id "
    "WHERE am.type = ?1 AND am.is_active = 1 AND am.terminal_id = ?2";

constexpr std::string_view kFindShared =
    "SELECT am.identifier, u.id FROM auth_methods am NOT INDEXED "
    "JOIN users u ON am.user_id = u.id "
    "WHERE am.type = ?1 AND am.is_active = 1 AND (am.terminal_id IS NULL OR am.terminal_id = ?2)";

// Changes whenever another connection has committed to the file since the last call.
core::Result<std::int64_t> data_version(sqlite3* db) {
  auto stmt = Statement::prepare(db, "PRAGMA data_version");
  if (!stmt) return std::move(stmt).error();
  auto row = stmt->step();
  if (!row) return std::move(row).error();
  if (!*row) return core::AppError::msg("Query returned no rows");
  return stmt->column_int(0);
}

bool same_terminal(const std::optional<std::string>& kept, std::optional<std::string_view> asked) {
  if (kept.has_value() != asked.has_value()) return false;
  return !kept || *kept == *asked;
}

core::Result<std::unique_ptr<LookupCache::Candidates>> load(sqlite3* db, std::string_view type,
                                                            std::optional<std::string_view> terminal_id) {
  auto stmt = Statement::prepare(db, type == "fingerprint" ? kFindForTerminal : kFindShared);
  if (!stmt) return std::move(stmt).error();
  if (auto b = stmt->bind(1, type); !b) return std::move(b).error();
  if (auto b = stmt->bind(2, terminal_id); !b) return std::move(b).error();

  auto set = std::make_unique<LookupCache::Candidates>();
  set->type = std::string(type);
  if (terminal_id) set->terminal_id = std::string(*terminal_id);
  const auto add_problem = [&set](core::AppError error, bool ends_lookup) {
    set->rows.push_back({0, 0, 0, static_cast<int>(set->problems.size())});
    set->problems.push_back({std::move(error), ends_lookup});
  };

  std::string decoded;
  while (true) {
    auto row = stmt->step();
    if (!row) return std::move(row).error();
    if (!*row) break;
    auto stored = stmt->column_text(0);
    auto user_id = stmt->column_int(1);
    // A column of the wrong type ends every lookup that gets this far without a match.
    if (!stored || !user_id) {
      add_problem(!stored ? std::move(stored).error() : std::move(user_id).error(), true);
      break;
    }
    if (auto ok = decode_stored_identifier(*stored, decoded); !ok) {
      add_problem(std::move(ok).error(), false);
      continue;
    }
    set->rows.push_back({*user_id, set->bytes.size(), decoded.size(), -1});
    set->bytes.append(decoded);
  }
  return set;
}

}  // namespace

core::Result<const LookupCache::Candidates*> LookupCache::get(sqlite3* db, std::string_view type,
                                                              std::optional<std::string_view> terminal_id) {
  // The version is read before any rows: a commit in between makes the next lookup load again,
  // never keeps rows older than the version they are filed under.
  auto version = data_version(db);
  if (!version) return std::move(version).error();
  if (data_version_ != *version) {
    sets_.clear();
    data_version_ = *version;
  }
  for (const auto& set : sets_) {
    if (set->type == type && same_terminal(set->terminal_id, terminal_id)) return set.get();
  }
  auto loaded = load(db, type, terminal_id);
  if (!loaded) return std::move(loaded).error();
  if (sets_.size() >= kMaxSets) sets_.erase(sets_.begin());
  sets_.push_back(std::move(*loaded));
  return sets_.back().get();
}

}  // namespace storage
