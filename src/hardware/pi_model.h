#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "hardware/layer_settings.h"

namespace hardware {

// Which PWM block drives the header pins 12, 13, 18 and 19.
enum class PwmFamily {
  bcm2835,  // Pi 1 to 4, 400, Zero, Compute Modules 1 to 4
  rp1,      // Pi 5, 500, Compute Module 5
};

// The board's model text, from the device tree or else from the "Model" line of /proc/cpuinfo.
core::Result<std::string> read_board_model(const LayerSettings& settings);

// The PWM block of a model; fails for boards this layer does not know.
core::Result<PwmFamily> pwm_family_of(std::string_view model);

}  // namespace hardware
