/*
 * Builds a small copy of the sysfs and proc files that PWM code reads, under a temporary root, and
 * hands out settings that point there. These are plain files: writing to export creates no
 * channel, so a test adds channels itself. Afterwards it reads back what the code under test
 * wrote.
 */
#include "pwm_tree.h"

#include <fstream>
#include <sstream>

namespace pwm_testing {
namespace fs = std::filesystem;

namespace {
void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}
}  // namespace

PwmTree::PwmTree(const std::string& model, const std::string& controller) {
  fs::create_directories(root_ / "class/pwm");
  fs::create_directories(root_ / "devices");
  fs::create_directories(root_ / "proc");
  // Device tree strings end with a NUL byte, so one is added here. With an empty model the file is
  // not created at all.
  if (!model.empty()) write_file(root_ / "proc/model", model + std::string(1, '\0'));
  write_file(root_ / "proc/cpuinfo", "processor\t: 0\n");
  add_chip(0, controller);
}

hardware::LayerSettings PwmTree::settings() const {
  hardware::LayerSettings s;
  s.dev_dir = root_ / "dev";
  s.pwm_root = root_ / "class/pwm";
  s.device_tree_model = root_ / "proc/model";
  s.cpuinfo = root_ / "proc/cpuinfo";
  // Bounds the wait for a channel that no test step adds.
  s.pwm_export_wait = std::chrono::milliseconds(20);
  return s;
}

fs::path PwmTree::chip_dir(unsigned chip) const {
  return root_ / "class/pwm" / ("pwmchip" + std::to_string(chip));
}

// Use each number once per tree, since creating the device link throws if it already exists. The
// link's target ends in the controller name, which can be learned by resolving it.
fs::path PwmTree::add_chip(unsigned n, const std::string& controller) {
  const fs::path dir = chip_dir(n);
  fs::create_directories(dir);
  fs::create_directories(root_ / "devices" / controller);
  fs::create_symlink(root_ / "devices" / controller, dir / "device");
  write_file(dir / "export", "");
  write_file(dir / "unexport", "");
  write_file(dir / "npwm", "2\n");
  return dir;
}

void PwmTree::add_channel(unsigned chip, unsigned channel) {
  const fs::path dir = chip_dir(chip) / ("pwm" + std::to_string(channel));
  fs::create_directories(dir);
  for (const char* name : {"period", "duty_cycle", "enable"}) write_file(dir / name, "0\n");
  write_file(dir / "polarity", "normal\n");
}

// A directory in place of the file makes opening it for writing fail even for root, whom file
// permissions would not stop.
void PwmTree::break_attribute(unsigned chip, unsigned channel, const std::string& name) {
  const fs::path file = chip_dir(chip) / ("pwm" + std::to_string(channel)) / name;
  fs::remove(file);
  fs::create_directory(file);
}

// A missing file reads as an empty string, just like an empty one.
std::string PwmTree::read(unsigned chip, const std::string& relative) const {
  std::ifstream in(chip_dir(chip) / relative, std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  std::string text = buf.str();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace pwm_testing
