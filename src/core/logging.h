#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/logger.h>

namespace core::log {

// Root of every log target; a module logs under "velko_time_terminal_client::<module path>".
inline constexpr std::string_view kRoot = "velko_time_terminal_client";

enum class Level { trace = 0, debug = 1, info = 2, warn = 3, error = 4, off = 5 };

struct Directive {
  std::optional<std::string> target;  // absent: applies to every target
  Level level = Level::info;
};

// The level filter: a catch-all level plus target directives; the longest matching target wins.
class Filter {
 public:
  Filter() = default;
  explicit Filter(std::vector<Directive> directives);
  Level level_for(std::string_view target) const;
  const std::vector<Directive>& directives() const { return directives_; }

 private:
  std::vector<Directive> directives_;
};

struct ParsedFilter {
  Filter filter;
  std::vector<std::string> rejected;  // one "ignoring `{}`: {}" text per directive that did not parse
};

// Parses the filter variable: comma-separated directives "level", "target" or "target=level".
// A catch-all INFO directive is always added last, so INFO and above always pass.
ParsedFilter parse_filter(std::string_view spec);

// A text with every control character (C0 and DEL) escaped: "\n", "\r", "\t", else "\x1b" and the
// like; one event then stays one line and cannot rewrite the terminal.
std::string escape_controls(std::string_view text);

// Formats one line (with its trailing line feed) exactly as written to standard output. Control
// characters of the message (C0 and DEL) are written escaped: "\n", "\r", "\t", else "\x1b" and
// the like.
std::string format_line(std::chrono::system_clock::time_point when, Level level, std::string_view target,
                        std::string_view message, bool colour);

// Installs the process-wide output: filter, colour, standard output. Returns false if it was
// installed already.
bool install(Filter filter, bool colour);

// Reads SPDLOG_LEVEL and NO_COLOR, reports rejected directives on standard error and installs.
bool install_from_environment();

// The logger of a target. Loggers are created once per target and cached; the filter decides
// their level when they are created (and again when the output is installed).
std::shared_ptr<spdlog::logger> get(std::string_view target);

// Logger of "velko_time_terminal_client::<module>" (or the root itself for an empty module).
std::shared_ptr<spdlog::logger> module(std::string_view module_path);

// Test aid: while alive, every written line (without colour) is also kept here.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<std::string> lines() const;
  // Messages (the text after "target: ") of the lines of one level and target.
  std::vector<std::string> messages(Level level, std::string_view target) const;
  bool contains(std::string_view message_part) const;
};

}  // namespace core::log
