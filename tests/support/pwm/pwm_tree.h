#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "hardware/layer_settings.h"
#include "support/temp_dir/temp_dir.h"

namespace pwm_testing {

// A temporary stand-in for /sys/class/pwm and the board's model files: pwmchip directories with
// export/unexport files and a "device" link naming the controller, and channel directories with
// period, duty_cycle, polarity and enable files that hold what was last written.
class PwmTree {
 public:
  // `model` is written to the device-tree model file (empty: none); `controller` names the
  // platform device of pwmchip0 (the Pi 4's by default).
  explicit PwmTree(const std::string& model = "Raspberry Pi 4 Model B Rev 1.4",
                   const std::string& controller = "fe20c000.pwm");
  PwmTree(const PwmTree&) = delete;
  PwmTree& operator=(const PwmTree&) = delete;

  const std::filesystem::path& root() const { return root_.path(); }
  hardware::LayerSettings settings() const;

  // Adds pwmchip<n> with the given controller name.
  std::filesystem::path add_chip(unsigned n, const std::string& controller);
  // Creates pwm<channel> of pwmchip<chip> as if it was exported already (all files "0").
  void add_channel(unsigned chip, unsigned channel);
  // Replaces one attribute file by a directory, so every write to it fails.
  void break_attribute(unsigned chip, unsigned channel, const std::string& name);

  std::filesystem::path chip_dir(unsigned chip) const;
  // Content of a file below pwmchip<chip> ("export", "pwm0/enable", ...), trailing space removed.
  std::string read(unsigned chip, const std::string& relative) const;
  std::string read_channel(unsigned channel, const std::string& name) const {
    return read(0, "pwm" + std::to_string(channel) + "/" + name);
  }

 private:
  test_support::TempDir root_{"pwm-tree"};
};

}  // namespace pwm_testing
