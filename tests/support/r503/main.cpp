// Runs the simulated sensor for scripts: prints the path of the serial device to open, then
// serves until SIGTERM or SIGINT, or, when standard input is a pipe, until that pipe closes.
//
//   r503-sim [--template SLOT=FINGER]... [--finger FINGER] [--silent] [--check-code CODE]
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "r503/simulator.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) {
  g_stop = 1;
}

int usage() {
  std::cerr << "usage: r503-sim [--template SLOT=FINGER]... [--finger FINGER] [--silent] [--check-code CODE]\n";
  return 2;
}

bool parse_number(const std::string& text, unsigned long max, unsigned long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  out = std::strtoul(text.c_str(), &end, 0);
  return *end == '\0' && out <= max;
}

}  // namespace

int main(int argc, char** argv) {
  using auth::fingerprint::testing::R503Simulator;
  R503Simulator sim;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    unsigned long a = 0, b = 0;
    if (arg == "--template" && has_value) {
      const std::string value = argv[++i];
      const auto eq = value.find('=');
      if (eq == std::string::npos || !parse_number(value.substr(0, eq), 199, a) ||
          !parse_number(value.substr(eq + 1), 0xFFFFFFFFul, b)) {
        return usage();
      }
      sim.set_template(static_cast<std::uint16_t>(a), static_cast<std::uint32_t>(b));
    } else if (arg == "--finger" && has_value) {
      if (!parse_number(argv[++i], 0xFFFFFFFFul, a)) return usage();
      sim.place_finger(static_cast<std::uint32_t>(a));
    } else if (arg == "--check-code" && has_value) {
      if (!parse_number(argv[++i], 0xFF, a)) return usage();
      sim.set_reply(0x36, static_cast<std::uint8_t>(a));
    } else if (arg == "--silent") {
      sim.set_silent(true);
    } else {
      return usage();
    }
  }

  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  std::cout << sim.slave_path() << std::endl;

  struct stat in {};
  const bool watch_stdin = ::fstat(STDIN_FILENO, &in) == 0 && S_ISFIFO(in.st_mode);
  while (g_stop == 0) {
    pollfd p{watch_stdin ? STDIN_FILENO : -1, POLLIN, 0};
    const int ready = ::poll(&p, 1, 100);
    if (ready > 0 && watch_stdin) {
      char buf[64];
      if (::read(STDIN_FILENO, buf, sizeof buf) <= 0) break;  // standard input closed
    }
  }
  return 0;
}
