// Offline NFC lookup over 10,000 cached methods, beside the bare AES-256-GCM decryptions of the
// same 10,000 identifiers, measured in the same run. The lookup should cost at most twice as much
// as the decryptions with one prepared cipher context (what the lookup itself does, so the
// difference is its own overhead). Also measured: the decryptions with a context each, and the
// first lookup after a write of the cache, which reads the candidate rows from SQLite again.
//
// For steadier numbers on a busy machine:
//   storage_lookup_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// The summary at the end then uses the medians.
#include <sqlite3.h>
#include <stdlib.h>

#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "storage/base64.h"
#include "storage/database.h"
#include "support/temp_dir/temp_dir.h"

namespace {

constexpr int kMethods = 10'000;
constexpr const char* kSalt = "amber-brook-cedar-delta-ember-fjord";
constexpr const char* kLookupName = "BM_OfflineLookupNfc10k";
constexpr const char* kColdLookupName = "BM_OfflineLookupNfc10kAfterWrite";
constexpr const char* kRawName = "BM_RawAesGcmDecrypt10k";
constexpr const char* kOneShotName = "BM_RawAesGcmDecryptOneShot10k";

struct Fixture {
  test_support::TempDir dir{"storage-bench"};
  std::shared_ptr<storage::Database> db;
  storage::IdentifierKey key{};
  std::vector<std::string> raw;  // decoded nonce || ciphertext || tag of every cached identifier

  Fixture() {
    config::TerminalSettings terminal;
    terminal.id = "T1";
    terminal.identifier_salt = kSalt;
    auto opened = storage::Database::open(dir / "data.db", terminal);
    if (!opened) std::abort();
    db = *opened;
    key = storage::derive_identifier_key(terminal.id, kSalt);
    fill();
  }

  ~Fixture() { db.reset(); }

  // The cache as a sync leaves it, written in one transaction so that setting up stays quick.
  void fill() {
    sqlite3* raw_db = nullptr;
    if (sqlite3_open((dir / "data.db").c_str(), &raw_db) != SQLITE_OK) std::abort();
    sqlite3_exec(raw_db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* user = nullptr;
    sqlite3_stmt* method = nullptr;
    sqlite3_prepare_v2(raw_db, "INSERT INTO users (id, name) VALUES (?1, ?2)", -1, &user, nullptr);
    sqlite3_prepare_v2(raw_db, "INSERT INTO auth_methods (id, user_id, type, identifier) VALUES (?1, ?1, 'nfc', ?2)",
                       -1, &method, nullptr);
    for (int i = 1; i <= kMethods; ++i) {
      const std::string name = fmt::format("Employee {}", i);
      const std::string stored = *db->encrypt_identifier(fmt::format("{:08X}", 0x04000000 + i));
      std::string decoded;
      if (!storage::base64_decode(stored, decoded).ok()) std::abort();
      raw.push_back(std::move(decoded));
      sqlite3_bind_int(user, 1, i);
      sqlite3_bind_text(user, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(method, 1, i);
      sqlite3_bind_text(method, 2, stored.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(user) != SQLITE_DONE || sqlite3_step(method) != SQLITE_DONE) std::abort();
      sqlite3_reset(user);
      sqlite3_reset(method);
    }
    sqlite3_finalize(user);
    sqlite3_finalize(method);
    sqlite3_exec(raw_db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(raw_db);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// A card that is not cached: the lookup decrypts every one of the 10,000 rows.
void BM_OfflineLookupNfc10k(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto found = f.db->find_user_by_identifier("nfc", "FFFFFFFF", std::nullopt);
    if (!found.ok() || found->has_value()) {
      state.SkipWithError("lookup failed or matched");
      break;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kMethods);
}

// The first lookup after the sync wrote to the cache: the candidates are read from SQLite again.
// The write itself (an employee without methods, committed to the file) is not timed.
void BM_OfflineLookupNfc10kAfterWrite(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    if (!f.db->save_user(kMethods + 1, "Temp").ok()) {
      state.SkipWithError("write failed");
      break;
    }
    state.ResumeTiming();
    auto found = f.db->find_user_by_identifier("nfc", "FFFFFFFF", std::nullopt);
    if (!found.ok() || found->has_value()) {
      state.SkipWithError("lookup failed or matched");
      break;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kMethods);
}

// The decryptions alone: one prepared context, per identifier a new nonce, the data and the tag.
void BM_RawAesGcmDecrypt10k(benchmark::State& state) {
  auto& f = fixture();
  EVP_CIPHER* aes = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex2(ctx, aes, f.key.data(), nullptr, nullptr);
  unsigned char plain[64];
  for (auto _ : state) {
    for (auto& blob : f.raw) {
      auto* data = reinterpret_cast<unsigned char*>(blob.data());
      const int n = static_cast<int>(blob.size()) - 28;
      int len = 0;
      bool ok = EVP_DecryptInit_ex2(ctx, nullptr, nullptr, data, nullptr) == 1 &&
                EVP_DecryptUpdate(ctx, plain, &len, data + 12, n) == 1 &&
                EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, data + 12 + n) == 1 &&
                EVP_DecryptFinal_ex(ctx, plain + len, &len) == 1;
      if (!ok) {
        state.SkipWithError("decryption failed");
        break;
      }
      benchmark::DoNotOptimize(plain);
    }
  }
  state.SetItemsProcessed(state.iterations() * kMethods);
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(aes);
}

// Each decryption on its own, as a caller without a prepared context would do it.
void BM_RawAesGcmDecryptOneShot10k(benchmark::State& state) {
  auto& f = fixture();
  EVP_CIPHER* aes = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  unsigned char plain[64];
  for (auto _ : state) {
    for (auto& blob : f.raw) {
      auto* data = reinterpret_cast<unsigned char*>(blob.data());
      const int n = static_cast<int>(blob.size()) - 28;
      int len = 0;
      EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
      bool ok = EVP_DecryptInit_ex2(ctx, aes, f.key.data(), data, nullptr) == 1 &&
                EVP_DecryptUpdate(ctx, plain, &len, data + 12, n) == 1 &&
                EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, data + 12 + n) == 1 &&
                EVP_DecryptFinal_ex(ctx, plain + len, &len) == 1;
      EVP_CIPHER_CTX_free(ctx);
      if (!ok) {
        state.SkipWithError("decryption failed");
        break;
      }
      benchmark::DoNotOptimize(plain);
    }
  }
  state.SetItemsProcessed(state.iterations() * kMethods);
  EVP_CIPHER_free(aes);
}

BENCHMARK(BM_OfflineLookupNfc10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OfflineLookupNfc10kAfterWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawAesGcmDecryptOneShot10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawAesGcmDecrypt10k)->Unit(benchmark::kMillisecond);

// Prints the usual table, then the lookup's cost relative to the bare decryptions. With
// repetitions the medians are compared, else the single runs.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Iteration) {
        single_[name] = run.GetAdjustedRealTime();
      } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_[name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const double raw = time_of(kRawName);
    const double one_shot = time_of(kOneShotName);
    const double lookup = time_of(kLookupName);
    const double cold = time_of(kColdLookupName);
    std::printf("\nOffline lookup of %d cached NFC methods (ms, %s):\n", kMethods,
                medians_.empty() ? "single runs" : "medians of the repetitions");
    print_line("raw AES-GCM decryptions, one prepared context", raw, 0);
    print_line("raw AES-GCM decryptions, a context each", one_shot, 0);
    print_line("lookup", lookup, raw);
    print_line("first lookup after a write", cold, raw);
    if (lookup > 0 && raw > 0) {
      std::printf("target: lookup <= 2.00 x raw decryptions with one prepared context: %s (%.2f)\n",
                  lookup / raw <= 2.0 ? "MET" : "NOT MET", lookup / raw);
    }
  }

 private:
  static void print_line(const char* what, double ms, double raw) {
    if (ms <= 0) return;
    if (raw > 0) {
      std::printf("  %-48s %8.3f   = %.2f x raw\n", what, ms, ms / raw);
    } else {
      std::printf("  %-48s %8.3f\n", what, ms);
    }
  }

  double time_of(const std::string& name) const {
    if (auto it = medians_.find(name); it != medians_.end()) return it->second;
    auto it = single_.find(name);
    return it == single_.end() ? 0.0 : it->second;
  }

  std::map<std::string, double> single_;
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
