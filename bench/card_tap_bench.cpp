// The software's share of a card tap: from the card reader's thread reporting a UID to AppState
// showing the action screen with the employee's name. Once against the loopback server answering
// at once, once with the server refusing connections and 10,000 cards in the cache (the offline
// lookup decrypts every cached row). Reports the median and the 95th percentile per path.
#include <sqlite3.h>
#include <stdlib.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "auth/nfc/poller.h"
#include "core/logging.h"
#include "detection/nfc_detection.h"
#include "smoke.h"
#include "support/terminal/rig.h"
#include "support/ui/harness.h"
#include "ui/app_state.h"
#include "ui/main_window.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCachedCards = 10000;

// Cache rows written through a second connection in one transaction (setting up is not measured);
// the identifiers are encrypted by the terminal's own database.
void fill_cache(terminal_test::Rig& rig) {
  std::string sql = "BEGIN; INSERT INTO users (id, name, status) VALUES (1, 'Anna Becker', 'stopped');";
  for (int i = 0; i < kCachedCards; ++i) {
    char uid[9];
    std::snprintf(uid, sizeof uid, "%08X", 0x10000000 + i);
    auto stored = rig.database->encrypt_identifier(uid);
    if (!stored) throw std::runtime_error(stored.error().message());
    sql += "INSERT INTO auth_methods (id, user_id, type, identifier) VALUES (" + std::to_string(i + 1) +
           ", 1, 'nfc', '" + *stored + "');";
  }
  sql += "COMMIT;";
  sqlite3* db = nullptr;
  sqlite3_open((rig.directory() / "terminal.db").c_str(), &db);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error(error != nullptr ? error : "cache fill failed");
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

void card_tap(benchmark::State& state, bool online) {
  terminal_test::Rig rig({.server_reachable = online});
  ui::AppState& app_state = *rig.ui->main().app_state_global();
  app_state.set_nfc_available(true);
  std::string card = "04A1B2C3";  // Anna Becker at the server
  if (!online) {
    fill_cache(rig);
    card = "1000270F";  // the last of the cached cards
  }
  auto [sender, receiver] = auth::nfc::make_nfc_uid_channel();
  core::OwnedThread loop = detection::spawn_nfc_detection_task(
      std::move(receiver), rig.api_client, rig.database, rig.ui->main().as_weak(), rig.session, rig.buzzer.sender);
  rig.run_for(std::chrono::milliseconds(50));

  std::vector<double> latencies;
  for (auto _ : state) {
    app_state.set_current_screen(ui::Screen::idle);
    app_state.set_user_name({});
    const auto started = Clock::now();
    sender.send(card);
    while (app_state.current_screen() != static_cast<int>(ui::Screen::action) || app_state.user_name().isEmpty()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      if (Clock::now() - started > std::chrono::seconds(10)) {
        state.SkipWithError("the action screen did not show");
        loop.stop();
        return;
      }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    state.SetIterationTime(seconds);
    latencies.push_back(seconds * 1000.0);
    rig.tones();
  }
  state.counters["p50_ms"] = percentile(latencies, 0.50);
  state.counters["p95_ms"] = percentile(latencies, 0.95);
  loop.stop();
}

void BM_CardTapServerAnswers(benchmark::State& state) {
  card_tap(state, true);
}
void BM_CardTapServerRefusingCacheOf10000(benchmark::State& state) {
  card_tap(state, false);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const bool smoke = bench::take_smoke_flag(argc, argv);
  benchmark::RegisterBenchmark("BM_CardTapServerAnswers", BM_CardTapServerAnswers)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(smoke ? 3 : 200);
  benchmark::RegisterBenchmark("BM_CardTapServerRefusingCacheOf10000", BM_CardTapServerRefusingCacheOf10000)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(smoke ? 3 : 100);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
