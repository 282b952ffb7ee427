// Runs the simulated sensor for scripts: prints the path of the serial device to open, then
// serves until SIGTERM or SIGINT, or, when standard input is a pipe, until that pipe closes.
//
//   r503-sim [--template SLOT=FINGER]... [--finger FINGER] [--silent] [--check-code CODE]
//            [--link PATH] [--control FILE]
//
// --link PATH     also makes PATH a symbolic link to the device (replaced at start, removed at the
//                 end), so a configuration can name one path although each start gets a new one.
// --control FILE  follows FILE: each line appended to it is a command, "place FINGER" lays that
//                 finger on the sensor and "remove" lifts it.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>

#include "r503/simulator.h"
#include "support/line_follower/line_follower.h"

namespace {

namespace fs = std::filesystem;
using auth::fingerprint::testing::R503Simulator;

volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) {
  g_stop = 1;
}

int usage() {
  std::cerr << "usage: r503-sim [--template SLOT=FINGER]... [--finger FINGER] [--silent] [--check-code CODE]\n"
               "                [--link PATH] [--control FILE]\n";
  return 2;
}

bool parse_number(const std::string& text, unsigned long max, unsigned long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  out = std::strtoul(text.c_str(), &end, 0);
  return *end == '\0' && out <= max;
}

// Applies the lines of the control file that arrived since the last look.
class Control {
 public:
  explicit Control(fs::path file) : follower_(std::move(file)) {}

  void apply_new_lines(R503Simulator& sim) {
    for (const std::string& line : follower_.new_lines()) {
      unsigned long finger = 0;
      if (line.rfind("place ", 0) == 0 && parse_number(line.substr(6), 0xFFFFFFFFul, finger)) {
        sim.place_finger(static_cast<std::uint32_t>(finger));
      } else if (line == "remove") {
        sim.lift_finger();
      } else if (!line.empty()) {
        std::cerr << "r503-sim: ignoring control line: " << line << "\n";
      }
    }
  }

 private:
  test_support::LineFollower follower_;
};

}  // namespace

int main(int argc, char** argv) {
  R503Simulator sim;
  std::optional<fs::path> link;
  std::optional<Control> control;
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
    } else if (arg == "--link" && has_value) {
      link = fs::path(argv[++i]);
    } else if (arg == "--control" && has_value) {
      control.emplace(fs::path(argv[++i]));
    } else {
      return usage();
    }
  }

  if (link) {
    // A new link beside the old one, renamed over it: the path never points nowhere.
    const fs::path fresh = link->string() + ".new";
    std::error_code ec;
    fs::remove(fresh, ec);
    fs::create_symlink(sim.slave_path(), fresh, ec);
    if (!ec) fs::rename(fresh, *link, ec);
    if (ec) {
      std::cerr << "r503-sim: cannot link " << link->string() << ": " << ec.message() << "\n";
      return 1;
    }
  }

  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  std::cout << (link ? link->string() : sim.slave_path()) << std::endl;

  struct stat in {};
  const bool watch_stdin = ::fstat(STDIN_FILENO, &in) == 0 && S_ISFIFO(in.st_mode);
  while (g_stop == 0) {
    pollfd p{watch_stdin ? STDIN_FILENO : -1, POLLIN, 0};
    const int ready = ::poll(&p, 1, 100);
    if (ready > 0 && watch_stdin) {
      char buf[64];
      if (::read(STDIN_FILENO, buf, sizeof buf) <= 0) break;  // standard input closed
    }
    if (control) control->apply_new_lines(sim);
  }
  if (link) {
    std::error_code ec;
    // Only our own link: a later start may already have replaced it.
    if (fs::read_symlink(*link, ec) == fs::path(sim.slave_path())) fs::remove(*link, ec);
  }
  return 0;
}
