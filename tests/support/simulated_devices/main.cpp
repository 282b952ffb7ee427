// terminal-simulated-devices: the terminal program with a simulated Raspberry Pi board.
//
// Every argument goes to the program as usual. The board comes from the environment:
//   SIM_HARDWARE_ROOT=DIR  the board's files below DIR (class/pwm, proc/model, proc/cpuinfo, dev),
//                          as the tests' PWM tree lays them out; GPIO is a fake board either way
//   SIM_NFC_CONTROL=FILE   an MFRC522 card reader; each line appended to FILE is a command:
//                          "place <UID hex>" presents a card, "remove" takes it away
//   SIM_UI_CONTROL=FILE    a finger on the touch screen; each line appended to FILE is a touch
//                          (see ui_control.h)
//   SIM_UI_TOUCH_IDS=new   each touch has a touch point id of its own (else every one is id 0)
//   SIM_SPAWN_PAUSE_MS=N   the thread that starts a command stands still N ms at each step of the
//                          start, as a loaded machine may hold it
//   SIM_BUZZER_STALL_MS=N  the buzzer's thread stands still N ms in every tone and silence, as one
//                          whose device writes hang would
#include <pthread.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/entry.h"
#include "core/owned_thread.h"
#include "core/subprocess_linked.h"
#include "gpio_fake/fake_gpio.h"
#include "mfrc522/mfrc522_model.h"
#include "mfrc522/virtual_card.h"
#include "support/line_follower/line_follower.h"
#include "ui_control.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The reader's bus, handed to the program, while the control thread keeps the model.
class SharedBus final : public hardware::SpiBus {
 public:
  explicit SharedBus(std::shared_ptr<mfrc522_model::Mfrc522Model> model) : model_(std::move(model)) {}
  core::Status write(std::span<const std::uint8_t> bytes) override { return model_->write(bytes); }
  core::Status transfer(std::span<const std::uint8_t> tx, std::span<std::uint8_t> rx) override {
    return model_->transfer(tx, rx);
  }

 private:
  std::shared_ptr<mfrc522_model::Mfrc522Model> model_;
};

std::vector<std::uint8_t> parse_uid(const std::string& hex) {
  std::vector<std::uint8_t> uid;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    uid.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return uid;
}

// Named in /proc (at most 15 characters), so a benchmark can tell what the board's own threads cost.
void name_this_thread(const char* name) {
  (void)::pthread_setname_np(::pthread_self(), name);
}

// Follows the control file and applies each new line to the model.
void follow_commands(const fs::path& file, mfrc522_model::Mfrc522Model& model, std::stop_token stop) {
  test_support::LineFollower follower(file);
  while (core::sleep_for(stop, 20ms)) {
    for (const std::string& line : follower.new_lines()) {
      if (line.rfind("place ", 0) == 0) {
        model.place(std::make_shared<mfrc522_model::VirtualCard>(parse_uid(line.substr(6))));
      } else if (line == "remove") {
        model.remove();
      }
    }
  }
}

std::chrono::milliseconds spawn_pause{0};

void pause_spawn(core::detail::SpawnStep) {
  std::this_thread::sleep_for(spawn_pause);
}

}  // namespace

int main(int argc, char** argv) {
  // Before the board's threads start, which read the environment.
  app::prepare_environment(argc);
  if (const char* pause = std::getenv("SIM_SPAWN_PAUSE_MS")) {
    spawn_pause = std::chrono::milliseconds(std::atoi(pause));
    core::detail::set_spawn_pause(pause_spawn);
  }
  app::DeviceAccess devices;
  if (const char* stall = std::getenv("SIM_BUZZER_STALL_MS")) {
    devices.buzzer_sleep = [stall = std::chrono::milliseconds(std::atoi(stall))](std::chrono::nanoseconds) {
      std::this_thread::sleep_for(stall);
    };
  }
  if (const char* root = std::getenv("SIM_HARDWARE_ROOT")) {
    const fs::path dir = root;
    devices.layer.dev_dir = dir / "dev";
    devices.layer.pwm_root = dir / "class/pwm";
    devices.layer.device_tree_model = dir / "proc/model";
    devices.layer.cpuinfo = dir / "proc/cpuinfo";
    devices.layer.pwm_export_wait = 20ms;
  }
  auto board = std::make_shared<hardware::testing::FakeGpioBoard>();
  auto open_gpio = [board]() -> core::Result<std::unique_ptr<hardware::GpioController>> {
    return std::unique_ptr<hardware::GpioController>(std::make_unique<hardware::testing::FakeGpioController>(board));
  };
  devices.open_gpio = open_gpio;
  devices.nfc.open_gpio = open_gpio;
  devices.fingerprint.open_gpio = open_gpio;

  core::OwnedThread control;
  if (const char* file = std::getenv("SIM_NFC_CONTROL")) {
    auto model = std::make_shared<mfrc522_model::Mfrc522Model>();
    devices.nfc.open_spi = [model](const fs::path&,
                                   const hardware::SpiConfig&) -> core::Result<std::unique_ptr<hardware::SpiBus>> {
      return std::unique_ptr<hardware::SpiBus>(std::make_unique<SharedBus>(model));
    };
    control = core::OwnedThread("card control", [model, path = fs::path(file)](std::stop_token stop) {
      name_this_thread("card-control");
      follow_commands(path, *model, stop);
    });
  }
  core::OwnedThread touches;
  if (const char* file = std::getenv("SIM_UI_CONTROL")) {
    touches = core::OwnedThread("touch control", [path = fs::path(file)](std::stop_token stop) {
      name_this_thread("touch-control");
      simulated_devices::follow_ui_commands(path, stop);
    });
  }
  const int status = app::run_process(argc, argv, devices);
  touches.stop();
  control.stop();
  return status;
}
