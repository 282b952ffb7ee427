// The window itself: its fixed properties, its platform window made once, and run() repeatable.
#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QQuickWindow>

#include <vector>

#include "ui/app_state.h"
#include "ui/main_window.h"
#include "ui/post.h"

namespace ui {
namespace {

// The tests build a MainWindow with create() and look at it through the QQuickWindow it hands out.
// They read its properties before any run, then call run() twice on one window, and finally create
// two windows one after the other. In the run() test a job queued with post() records the window's
// state from inside the event loop and then ends that loop. Each creation result is checked before
// its value is used.
TEST(MainWindowTest, IsAFixedFramelessWindowHiddenUntilRun) {
  auto created = MainWindow::create();
  ASSERT_TRUE(created.ok()) << created.error().report();
  const QQuickWindow* window = created.value()->window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->title(), QStringLiteral("Time Terminal"));
  EXPECT_EQ(window->size(), QSize(1024, 600));
  // Minimum and maximum equal the size itself, which leaves no room for resizing.
  EXPECT_EQ(window->minimumSize(), QSize(1024, 600));
  EXPECT_EQ(window->maximumSize(), QSize(1024, 600));
  EXPECT_TRUE(window->flags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(window->color(), QColor(0x0f, 0x17, 0x2a));
  EXPECT_FALSE(window->isVisible());
  EXPECT_NE(window->handle(), nullptr) << "the platform window exists once the window is made";
}

TEST(MainWindowTest, RunShowsRunsAndHidesTheSameWindowEachTime) {
  auto created = MainWindow::create();
  ASSERT_TRUE(created.ok()) << created.error().report();
  MainWindow& main = *created.value();
  const QQuickWindow* window = main.window();
  // Taken before the first run(), so that a platform window made anew on showing would give a
  // different pointer.
  const auto* platform_window = window->handle();

  struct Seen {
    bool visible = false;
    const QQuickWindow* window = nullptr;
    const void* platform_window = nullptr;
  };
  std::vector<Seen> seen;
  // The first run ends by quitting the loop, the second by closing the window.
  for (const bool close : {false, true}) {
    // The job has to be queued before run(), which holds this thread until the loop ends. The job
    // itself ends the loop, so without it run() would have nothing here to make it return.
    ASSERT_TRUE(post(main.as_weak(), [&seen, close](MainWindow& target) {
      seen.push_back({target.window()->isVisible(), target.window(), target.window()->handle()});
      if (close) {
        target.window()->close();
      } else {
        QCoreApplication::quit();
      }
    }));
    const auto ran = main.run();
    ASSERT_TRUE(ran.ok()) << ran.error().report();
    EXPECT_FALSE(main.window()->isVisible());
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].platform_window, platform_window) << "showing reuses the platform window made with the window";
  for (const Seen& round : seen) {
    EXPECT_TRUE(round.visible);
    EXPECT_EQ(round.window, window);
  }
}

TEST(MainWindowTest, AWindowCanBeMadeAgainAfterTheFirstIsGone) {
  for (int i = 0; i < 2; ++i) {
    // The result is local to the loop body, so the first window is destroyed before the second
    // create() begins.
    auto created = MainWindow::create();
    ASSERT_TRUE(created.ok()) << created.error().report();
    EXPECT_EQ(created.value()->app_state_global()->property("current_screen").toInt(), 0);
  }
}

}  // namespace
}  // namespace ui
