#pragma once

#include <chrono>
#include <filesystem>

namespace hardware {

// Where the hardware layer finds the board's devices. The defaults are the Raspberry Pi's; tests
// point them at a temporary tree.
struct LayerSettings {
  std::filesystem::path dev_dir = "/dev";             // gpiochip*, spidev*
  std::filesystem::path pwm_root = "/sys/class/pwm";  // pwmchip*/
  std::filesystem::path device_tree_model = "/proc/device-tree/model";
  std::filesystem::path cpuinfo = "/proc/cpuinfo";
  // How long to wait for the kernel (and udev) to make an exported PWM channel usable.
  std::chrono::milliseconds pwm_export_wait{1000};
};

}  // namespace hardware
