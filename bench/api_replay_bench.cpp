// Replays 1,000 queued time actions against the loopback server and reports entries per second,
// once with the client's kept-alive connections and once with a fresh connection per request,
// over HTTP and HTTPS.
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "api/client.h"
#include "core/logging.h"
#include "smoke.h"
#include "storage/database.h"
#include "support/fake_server/fake_server.h"
#include "support/temp_dir/temp_dir.h"

namespace {

// 1,000 entries; a few in smoke mode.
int g_entries = 1000;

// Fills the queue through a second connection in one transaction (setting up is not measured).
void fill_queue(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  // Clearing the table first gives each replay the same g_entries rows, whatever the run before
  // left behind. The loop gives entry e0 employee 1, e1 employee 2 and so on, all with synced at
  // 0.
  std::string sql = "BEGIN; DELETE FROM offline_entries;";
  for (int i = 0; i < g_entries; ++i) {
    sql += "INSERT INTO offline_entries (id, action, employee_id, timestamp, synced) VALUES ('e" + std::to_string(i) +
           "', 'start', '" + std::to_string(i + 1) + "', '2024-01-01T10:00:00+00:00', 0);";
  }
  sql += "COMMIT;";
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    // The message is copied before sqlite3_free releases it, and the connection is closed before
    // the throw, since neither is freed by unwinding. Closing also rolls back a transaction that a
    // failed statement left open.
    std::string text = error ? error : "?";
    sqlite3_free(error);
    sqlite3_close(db);
    throw std::runtime_error("fill_queue: " + text);
  }
  sqlite3_close(db);
}

// The first argument picks HTTP (0) or HTTPS (1), the second fresh (0) or kept-alive (1)
// connections. Server, directory and database are declared before the client, so they are
// destroyed after it.
void BM_ReplayOfflineQueue(benchmark::State& state) {
  const auto scheme = state.range(0) == 0 ? fake_server::Scheme::http : fake_server::Scheme::https;
  const bool reuse = state.range(1) == 1;
  // One line per entry would measure the terminal's log output, not the replay.
  core::log::module("api::client")->set_level(spdlog::level::off);
  core::log::module("storage::database")->set_level(spdlog::level::off);

  fake_server::FakeServer server(scheme);
  server.set_handler([](const auto&) { return fake_server::Reply::json(200, R"({"success":true})"); });
  test_support::TempDir dir("api-bench");
  config::TerminalSettings terminal;
  terminal.id = "bench";
  terminal.identifier_salt = "bench-salt-words-for-the-replay-run";
  // This must come before fill_queue, which inserts into offline_entries but does not create the
  // table.
  auto db = storage::Database::open(dir.path() / "data.db", terminal);
  if (!db) {
    state.SkipWithError(db.error().message().c_str());
    return;
  }
  api::ApiClientConfig config;
  config.base_url = server.base_url();
  config.terminal_id = "bench";
  config.api_key = "bench-key";
  config.http.ca_file = server.ca_file();
  config.http.reuse_connections = reuse;
  auto client = api::ApiClient::create(config, *db);
  if (!client) {
    state.SkipWithError(client.error().message().c_str());
    return;
  }

  // Counted once the client exists, so that only connections accepted from here on enter the
  // average per replay.
  std::size_t before = server.connection_count();
  for (auto _ : state) {
    state.PauseTiming();
    fill_queue(dir.path() / "data.db");
    state.ResumeTiming();
    (*client)->replay_offline_entries();
  }
  // kIsRate divides the total by the measured time: 3 iterations of 1,000 entries in 1.5 seconds
  // give 2,000 entries per second.
  state.counters["entries_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * g_entries, benchmark::Counter::kIsRate);
  state.counters["connections_per_replay"] =
      static_cast<double>(server.connection_count() - before) / static_cast<double>(state.iterations());
  state.SetLabel(std::string(scheme == fake_server::Scheme::http ? "http" : "https") +
                 (reuse ? ", kept-alive connections" : ", fresh connection per request"));
}

// Registration runs before main, but g_entries is read only when the benchmark runs, so the smoke
// value still applies. Real time makes the rate include waiting for the server, which CPU time
// would leave out.
BENCHMARK(BM_ReplayOfflineQueue)
    ->ArgNames({"https", "reuse"})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // The flag has to be gone before the check for unrecognized arguments, which would otherwise end
  // the program with 1.
  if (bench::take_smoke_flag(argc, argv)) g_entries = 10;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
