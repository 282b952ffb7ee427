#include <thread>

#include <gtest/gtest.h>

#include "storage_test_support.h"

namespace storage {
namespace {

using namespace test;

// SQLite's own connection mutex is off, so every use must be serialised by the Database: callers
// on several threads at once must neither crash nor lose writes, and a lookup never sees the
// candidates of a half-done write.
TEST(DatabaseConcurrency, OperationsFromManyThreadsInterleaveSafely) {
  TempDir dir;
  auto db = open_db(dir.path() / "data.db");
  ASSERT_TRUE(db->save_user(1, "Anna").ok());
  ASSERT_TRUE(db->save_auth_method({10, 1, "nfc", "04A1B2C3", std::nullopt, std::nullopt, true}).ok());

  constexpr int kThreads = 4;
  constexpr int kRounds = 25;
  std::vector<int> failures(kThreads, 0);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kRounds; ++i) {
          const std::string id = "t" + std::to_string(t) + "-" + std::to_string(i);
          if (!db->save_offline_entry({id, "start", "1", std::chrono::system_clock::now(), false}).ok()) ++failures[t];
          auto found = db->find_user_by_identifier("nfc", "04A1B2C3", std::nullopt);
          if (!found.ok() || !found->has_value()) ++failures[t];
          if (!db->set_user_status(1, i % 2 ? "running" : "stopped").ok()) ++failures[t];
          // The sync stores the method again (a new nonce) while others look it up.
          const CachedAuthMethod method{10, 1, "nfc", "04A1B2C3", std::nullopt, std::nullopt, true};
          if (t == 0 && !db->save_auth_method(method).ok()) ++failures[t];
          if (!db->offline_queue_size().ok()) ++failures[t];
        }
      });
    }
  }
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
  EXPECT_EQ(*db->offline_queue_size(), kThreads * kRounds);
}

}  // namespace
}  // namespace storage
