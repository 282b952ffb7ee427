// A full sync of 10,000 employees, each with a PIN, a card and a fingerprint (the largest answer a
// terminal is made for, about 9.3 MiB): its time and the process's peak resident memory, once for
// reading the answer alone and once for the whole sync into the database, and the resident memory
// left after it. Beside it, the reading of a hostile answer of 15 MiB made of one long token.
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "api/client.h"
#include "api/records.h"
#include "core/logging.h"
#include "smoke.h"
#include "storage/database.h"
#include "support/fake_server/fake_server.h"
#include "support/fake_server/large_sync.h"
#include "support/temp_dir/temp_dir.h"

namespace {

// 10,000 employees; a few in smoke mode.
std::size_t g_employees = 10'000;
// The size of a hostile answer; 1 MiB in smoke mode.
std::size_t g_hostile_bytes = std::size_t{15} << 20;

double status_mib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  }
  return -1;
}

// Starts a new peak from the present resident size.
void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// Reads `body` as a sync answer once per iteration, timing only the read, and hands each result to
// `judge` (false ends the run). Returns the highest memory peak above the resident size at a read's
// start, in MiB.
template <class Judge>
double read_each_iteration(benchmark::State& state, const std::string& body, Judge judge) {
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    reset_peak();
    const double before = status_mib("VmRSS");
    state.ResumeTiming();
    auto read = api::read_api_response<api::SyncResponseData>(body);
    benchmark::DoNotOptimize(read);
    state.PauseTiming();
    peak = std::max(peak, status_mib("VmHWM") - before);
    const bool go_on = judge(read);
    state.ResumeTiming();
    if (!go_on) break;
  }
  return peak;
}

void BM_ReadSyncAnswer(benchmark::State& state) {
  const std::string body = fake_server::full_sync_answer(g_employees);
  const double peak = read_each_iteration(state, body, [&state](const auto& read) {
    if (read && read->data.users.size() == g_employees) return true;
    state.SkipWithError("the answer did not read");
    return false;
  });
  state.counters["answer_MiB"] = static_cast<double>(body.size()) / (1 << 20);
  state.counters["peak_above_start_MiB"] = peak;
}

// One token fills the answer: a string, a member name, a number, a string left open, a string where
// a number belongs.
void BM_ReadLongTokenAnswer(benchmark::State& state) {
  static const struct {
    const char* name;
    const char* prefix;
    char unit;
    const char* suffix;
  } shapes[] = {
      {"string", R"({"data":{"users":[{"id":1,"name":")", 'x', R"(","auth_methods":[]}],"synced_at":"s"}})"},
      {"key", R"({"data":{"users":[{")", 'k', R"(":1}],"synced_at":"s"}})"},
      {"number", R"({"data":{"users":[{"id":)", '1', "}]}}"},
      {"unterminated string", R"({"data":{"users":[{"id":1,"name":")", 'x', ""},
      {"wrong-type value", R"({"data":{"users":[{"id":")", '7', R"(","name":"A","auth_methods":[]}]}})"},
  };
  const auto& shape = shapes[state.range(0)];
  const std::string prefix = shape.prefix;
  const std::string suffix = shape.suffix;
  const std::string body = prefix + std::string(g_hostile_bytes - prefix.size() - suffix.size(), shape.unit) + suffix;
  state.SetLabel(shape.name);
  bool refused = true;
  const double peak = read_each_iteration(state, body, [&refused](const auto& read) {
    refused = refused && !read;
    return true;
  });
  state.counters["answer_MiB"] = static_cast<double>(body.size()) / (1 << 20);
  state.counters["peak_above_start_MiB"] = peak;
  state.counters["refused"] = refused ? 1 : 0;
}

void BM_FullSync(benchmark::State& state) {
  // One line per sync; the database logs nothing per row at INFO.
  core::log::module("storage::database")->set_level(spdlog::level::warn);
  fake_server::FakeServer server;
  server.set_handler(
      [body = fake_server::full_sync_answer(g_employees)](const auto&) { return fake_server::Reply::json(200, body); });
  double peak = 0;
  double before = 0;
  double after = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh database each time: a full sync, every row new.
    test_support::TempDir dir("sync-bench");
    config::TerminalSettings terminal;
    terminal.id = "bench";
    terminal.identifier_salt = "bench-salt-words-for-the-sync-run-x";
    auto db = storage::Database::open(dir.path() / "data.db", terminal);
    api::ApiClientConfig config;
    config.base_url = server.base_url();
    config.terminal_id = "bench";
    config.api_key = "bench-key";
    config.http.timeout = std::chrono::minutes(10);
    auto client = db ? api::ApiClient::create(config, *db) : core::Result<std::shared_ptr<api::ApiClient>>(db.error());
    if (!client) {
      state.SkipWithError(client.error().message().c_str());
      return;
    }
    before = status_mib("VmRSS");
    reset_peak();
    state.ResumeTiming();
    auto synced = (*client)->sync_users();
    state.PauseTiming();
    if (!synced) {
      state.SkipWithError(synced.error().message().c_str());
      return;
    }
    peak = std::max(peak, status_mib("VmHWM"));
    after = status_mib("VmRSS");
    state.ResumeTiming();
  }
  state.counters["resident_before_MiB"] = before;
  state.counters["peak_MiB"] = peak;
  state.counters["resident_after_MiB"] = after;
}

BENCHMARK(BM_ReadSyncAnswer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReadLongTokenAnswer)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_FullSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  if (bench::take_smoke_flag(argc, argv)) {
    g_employees = 50;
    g_hostile_bytes = std::size_t{1} << 20;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
