// Work handed to the UI thread runs there, in order, and never after the window is gone.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDeadlineTimer>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "ui/app_state.h"
#include "ui/main_window.h"
#include "ui/post.h"

namespace ui {
namespace {

// Each test gets a new window, made on the test's own thread, which thereby acts as the UI thread.
// Jobs go to it through post() with a WeakWindow, from a worker thread or from the test itself,
// and wait until the test processes events. Several tests destroy the window before or after
// posting to see whether the job is dropped or refused. Workers are joined before their results
// are read, so the plain variables they share with the test need no lock.
class PostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = MainWindow::create();
    ASSERT_TRUE(created.ok()) << created.error().report();
    window_ = std::move(created).value();
  }

  // Runs the event loop until `done` holds or two seconds have passed.
  template <typename Predicate>
  static bool run_until(Predicate done) {
    // The limit turns a job that never arrives into a failed assertion instead of a test that
    // hangs.
    QDeadlineTimer deadline(2000);
    while (!done() && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Asked once more because the last round of events may have met the condition just as the time
    // ran out.
    return done();
  }

  std::unique_ptr<MainWindow> window_;
};

TEST_F(PostTest, AJobFromAnotherThreadRunsOnTheUiThreadInOrder) {
  const WeakWindow handle = window_->as_weak();
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::atomic<int> queued{0};
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) {
      // The index is captured by value, since the worker's loop is over by the time the job runs.
      // The vectors are captured by reference and outlive it.
      const bool accepted = post(handle, [&order, &threads, i](MainWindow& window) {
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
        window.app_state_global()->set_user_name(QStringLiteral("job %1").arg(i));
      });
      queued += accepted ? 1 : 0;
    }
  });
  worker.join();
  EXPECT_EQ(queued.load(), 3);
  EXPECT_TRUE(order.empty()) << "nothing runs until the UI thread takes its events";

  ASSERT_TRUE(run_until([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  for (const auto& id : threads) {
    EXPECT_EQ(id, std::this_thread::get_id());
  }
  EXPECT_EQ(window_->app_state_global()->user_name(), QStringLiteral("job 2"));
}

TEST_F(PostTest, AJobQueuedBeforeTheWindowGoesNeverRunsAndIsReleased) {
  const WeakWindow handle = window_->as_weak();
  // Ownership moves from here into the thread's function and then into the job. The job ends up as
  // the sole owner, so the weak pointer expires only if the job itself is destroyed.
  auto payload = std::make_shared<int>(7);
  std::weak_ptr<int> watch = payload;
  bool ran = false;
  std::thread worker([&, payload = std::move(payload)]() mutable {
    EXPECT_TRUE(post(handle, [&ran, payload = std::move(payload)](MainWindow&) { ran = *payload == 7; }));
  });
  worker.join();

  // The window goes while the accepted job is still queued, and the next line gives that job its
  // chance to run.
  window_.reset();
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(watch.expired()) << "the dropped job and what it holds are freed";
}

TEST_F(PostTest, AJobPostedAfterTheWindowIsGoneIsRefused) {
  const WeakWindow handle = window_->as_weak();
  window_.reset();
  bool ran = false;
  std::thread worker([&] { EXPECT_FALSE(post(handle, [&ran](MainWindow&) { ran = true; })); });
  worker.join();
  EXPECT_FALSE(post(handle, [&ran](MainWindow&) { ran = true; }));
  // Had a refused job been queued all the same, it would run here and set the flag.
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
  EXPECT_EQ(handle.lock(), nullptr);
}

TEST_F(PostTest, AnEmptyHandleRefusesEveryJob) {
  bool ran = false;
  // The fixture's window is alive here, so the refusal comes from the handle, which was never tied
  // to a window.
  EXPECT_FALSE(post(WeakWindow(), [&ran](MainWindow&) { ran = true; }));
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
}

TEST_F(PostTest, TheHandleGivesTheWindowOnlyOnTheUiThread) {
  const WeakWindow handle = window_->as_weak();
  EXPECT_EQ(handle.lock(), window_.get());
  // Starts as the real pointer, so that null afterwards can only have come from lock() on the
  // worker thread.
  MainWindow* seen_elsewhere = window_.get();
  std::thread worker([&] { seen_elsewhere = handle.lock(); });
  worker.join();
  EXPECT_EQ(seen_elsewhere, nullptr);
}

}  // namespace
}  // namespace ui
