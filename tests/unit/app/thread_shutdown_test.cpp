// The device threads end on their owner's stop, with the real (long) waits of the devices, and
// leave no thread behind.
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "auth/fingerprint/worker.h"
#include "auth/nfc/poller.h"
#include "gpio_fake/fake_gpio.h"
#include "hardware/manager.h"
#include "mfrc522/mfrc522_model.h"
#include "pwm/pwm_tree.h"
#include "r503/simulator.h"

namespace {

using namespace std::chrono_literals;
namespace fp = auth::fingerprint;
using auth::fingerprint::testing::R503Simulator;

// The threads of this process, as the kernel lists them. A joined thread can stay listed for a
// moment: the kernel wakes the joiner when the thread's stack is no longer used (it clears the
// thread id), then finishes the exit and only then takes the thread off the list. So a count right
// after a join may still hold it, and threads joined just before a test (by the test before it) may
// still be in its base line: the tests compare the ids started since a base line, and wait for the
// joined ones to go.
std::set<long> thread_ids() {
  std::set<long> ids;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (auto* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') ids.insert(std::strtol(entry->d_name, nullptr, 10));
    }
    ::closedir(dir);
  }
  return ids;
}

// How many of the listed threads were not in `before`.
std::size_t started_since(const std::set<long>& before) {
  std::size_t count = 0;
  for (const long id : thread_ids()) count += before.count(id) == 0 ? 1 : 0;
  return count;
}

template <typename F>
bool eventually(F done, std::chrono::milliseconds limit = 3000ms) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

std::unique_ptr<auth::nfc::Mfrc522> model_reader(std::shared_ptr<mfrc522_model::Mfrc522Model> model) {
  hardware::testing::FakeGpioController gpio;
  auto reset = gpio.output(24, hardware::Level::high);
  auto reader = std::make_unique<auth::nfc::Mfrc522>(mfrc522_model::bus_for(std::move(model)), std::move(*reset),
                                                     [](std::chrono::nanoseconds) {});
  EXPECT_TRUE(reader->init().ok());
  return reader;
}

// What shutdown gives each thread to end (the program's own limit): far less than the waits the
// threads are in below (a 10 s wait for a finger, 9 s of queued tones), so a thread that waits one
// out fails, while a loaded machine's slow wake-ups do not.
constexpr auto kStopDeadline = 1000ms;

// Stops within the deadline; how long it took is reported, not asserted.
template <typename F>
void stops_in_time(const char* name, F stop) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(stop(kStopDeadline)) << name << " did not stop within " << kStopDeadline.count() << " ms";
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  ::testing::Test::RecordProperty(std::string(name) + "_stop_ms", static_cast<int>(took.count()));
}

TEST(ThreadShutdown, WorkerBuzzerAndPollerStopPromptlyAndLeaveNoThreadBehind) {
  R503Simulator sim;  // its own thread belongs to the base line
  pwm_testing::PwmTree tree;
  tree.add_channel(0, 0);
  const std::set<long> before = thread_ids();

  // The buzzer with its real waits, kept busy with a queue of patterns.
  config::HardwareSettings hw;
  hw.buzzer_enabled = true;
  hw.buzzer_pin = 18;
  auto manager = hardware::HardwareManager::create(
      std::unique_ptr<hardware::GpioController>(std::make_unique<hardware::testing::FakeGpioController>()), hw,
      tree.settings());
  ASSERT_TRUE(manager->has_buzzer());
  auto beeps = hardware::start_buzzer(*manager);
  for (int i = 0; i < 20; ++i) (void)beeps.send(hardware::BuzzerPattern::Success);

  // The fingerprint worker with the sensor's own timing, in the middle of an enrolment that waits
  // up to 10 s for a finger.
  config::Settings settings;
  settings.hardware.fingerprint_uart = sim.slave_path();
  auto paused = std::make_shared<std::atomic<bool>>(false);
  auto worker = fp::FingerprintWorker::spawn(settings, paused);
  ASSERT_TRUE(worker.has_value());
  auto events = worker->subscribe();
  ASSERT_TRUE(sim.wait_for_count(0x01, 1, 5000ms)) << "detection running";
  ASSERT_TRUE(worker->send(fp::Enroll{"Test", 7}));
  ASSERT_TRUE(eventually([&] { return sim.count(0x01) >= 3; }));

  // The card poller with its real 200 ms period; nobody takes the cards.
  auto model = std::make_shared<mfrc522_model::Mfrc522Model>();
  auto [cards, card_queue] = auth::nfc::make_nfc_uid_channel();
  auto poller = auth::nfc::NfcPoller::spawn(model_reader(model), std::move(cards));
  ASSERT_TRUE(poller.running());

  EXPECT_EQ(started_since(before), 3u);

  stops_in_time("fingerprint_worker", [&](auto deadline) { return worker->stop(deadline); });
  stops_in_time("buzzer", [&](auto deadline) { return manager->stop_buzzer(deadline); });
  stops_in_time("card_poller", [&](auto deadline) { return poller.stop(deadline); });

  EXPECT_TRUE(worker->wait_finished(0ms));
  EXPECT_FALSE(poller.running());
  EXPECT_TRUE(eventually([&] { return started_since(before) == 0; }))
      << started_since(before) << " threads left: every thread started here was joined";
  EXPECT_EQ(tree.read(0, "unexport"), "0") << "the buzzer thread released its channel";
}

TEST(ThreadShutdown, TheLastOwnerJoinsWhatItStarted) {
  R503Simulator sim;
  const std::set<long> before = thread_ids();
  {
    config::Settings settings;
    settings.hardware.fingerprint_uart = sim.slave_path();
    auto worker = fp::FingerprintWorker::spawn(settings, std::make_shared<std::atomic<bool>>(false));
    ASSERT_TRUE(worker.has_value());
    auto copy = *worker;
    auto model = std::make_shared<mfrc522_model::Mfrc522Model>();
    auto [cards, card_queue] = auth::nfc::make_nfc_uid_channel();
    auto poller = auth::nfc::NfcPoller::spawn(model_reader(model), std::move(cards));
    ASSERT_TRUE(sim.wait_for_count(0x01, 1, 5000ms));
    EXPECT_EQ(started_since(before), 2u);
  }
  EXPECT_TRUE(eventually([&] { return started_since(before) == 0; })) << started_since(before) << " threads left";
}

}  // namespace
