/*
 * Works out which PWM block the board carries, in two independent steps. The model text comes from
 * the device tree file, and the cpuinfo file is read only when the first cannot be opened or is
 * blank. That text is then matched against a table of known prefixes, so a trailing revision does
 * not matter. Either step answers an unknown board with an error instead of a default.
 */
#include "hardware/pi_model.h"

#include <array>
#include <fstream>
#include <sstream>

namespace hardware {
namespace {

std::string_view trim(std::string_view s) {
  // Device tree strings end in a NUL byte, which would otherwise stay in the model text and in
  // messages.
  const auto junk = [](char c) { return c == '\0' || c == '\n' || c == '\r' || c == ' ' || c == '\t'; };
  while (!s.empty() && junk(s.front())) s.remove_prefix(1);
  while (!s.empty() && junk(s.back())) s.remove_suffix(1);
  return s;
}

std::string model_from_cpuinfo(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::string_view view = line;
    // A key such as "Model name" passes this quick test and is dropped by the exact comparison
    // below.
    if (!view.starts_with("Model")) continue;
    const auto colon = view.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = trim(view.substr(0, colon));
    if (key == "Model") return std::string(trim(view.substr(colon + 1)));
  }
  return {};
}

}  // namespace

core::Result<std::string> read_board_model(const LayerSettings& settings) {
  {
    std::ifstream in(settings.device_tree_model, std::ios::binary);
    if (in) {
      std::stringstream buf;
      buf << in.rdbuf();
      const std::string text = buf.str();
      if (const auto model = trim(text); !model.empty()) return std::string(model);
    }
  }
  if (std::string model = model_from_cpuinfo(settings.cpuinfo); !model.empty()) return model;
  return core::AppError::msg("Cannot determine the Raspberry Pi model");
}

core::Result<PwmFamily> pwm_family_of(std::string_view model) {
  // Order matters: "Compute Module 5" before the other Compute Modules, "5" covers the 500.
  struct Entry {
    std::string_view prefix;
    PwmFamily family;
  };
  constexpr std::array<Entry, 8> kModels = {{
      {"Raspberry Pi 5", PwmFamily::rp1},
      {"Raspberry Pi Compute Module 5", PwmFamily::rp1},
      {"Raspberry Pi Compute Module", PwmFamily::bcm2835},
      {"Raspberry Pi Model", PwmFamily::bcm2835},
      {"Raspberry Pi Zero", PwmFamily::bcm2835},
      {"Raspberry Pi 2", PwmFamily::bcm2835},
      {"Raspberry Pi 3", PwmFamily::bcm2835},
      {"Raspberry Pi 4", PwmFamily::bcm2835},  // and the 400
  }};
  // The first match wins: "Raspberry Pi Compute Module 4" misses the first two entries and stops
  // at the third, giving bcm2835.
  for (const auto& entry : kModels) {
    if (model.starts_with(entry.prefix)) return entry.family;
  }
  return core::AppError::msg("Unsupported board model: " + std::string(model));
}

}  // namespace hardware
