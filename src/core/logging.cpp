/*
 * Hands out one spdlog logger per target, all feeding a single sink that turns each record into
 * one line on standard output. A filter of target prefixes sets a logger's level when the logger
 * is created and again when install() brings in the final filter, so loggers obtained early follow
 * it too. Filter, logger map and captured lines live in one shared state behind one mutex. The
 * sink takes that mutex while it holds its own, so code holding the state mutex must not log.
 */
#include "core/logging.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>

#include <fmt/format.h>
#include <spdlog/sinks/base_sink.h>

#include "core/never_destroyed.h"
#include "core/utf8.h"

namespace core::log {
namespace {

// Indexed by the numeric value of Level, as are the two tables below, so their order must match
// the enumeration. parse_level casts an index straight back to a Level.
constexpr std::string_view kLevelNames[] = {"trace", "debug", "info", "warn", "error", "off"};
constexpr std::string_view kLevelColumns[] = {"TRACE", "DEBUG", " INFO", " WARN", "ERROR", "  OFF"};
constexpr std::string_view kLevelColours[] = {"\x1b[35m", "\x1b[34m", "\x1b[32m", "\x1b[33m", "\x1b[31m", ""};
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kReset = "\x1b[0m";

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::trace:
      return spdlog::level::trace;
    case Level::debug:
      return spdlog::level::debug;
    case Level::info:
      return spdlog::level::info;
    case Level::warn:
      return spdlog::level::warn;
    case Level::error:
      return spdlog::level::err;
    case Level::off:
      return spdlog::level::off;
  }
  // With no default case above, a compiler can point out an unhandled enumerator; a value outside
  // the enumeration ends here and silences the logger.
  return spdlog::level::off;
}

Level from_spdlog(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
      return Level::trace;
    case spdlog::level::debug:
      return Level::debug;
    case spdlog::level::info:
      return Level::info;
    case spdlog::level::warn:
      return Level::warn;
    case spdlog::level::err:
    // Level has nothing above error, so critical records are shown as errors.
    case spdlog::level::critical:
      return Level::error;
    default:
      return Level::off;
  }
}

std::optional<Level> parse_level(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // A second spelling that the name table does not hold; without this line "warning" would be
  // taken for a target name.
  if (lower == "warning") return Level::warn;
  for (std::size_t i = 0; i < std::size(kLevelNames); ++i) {
    if (lower == kLevelNames[i]) return static_cast<Level>(i);
  }
  return std::nullopt;
}

bool valid_target(std::string_view target) {
  if (target.empty()) return false;
  return std::all_of(target.begin(), target.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '_' || c == ':' || c == '-' || c == '.'; });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

class LineSink;

struct State {
  std::mutex mutex;
  // In force until install() replaces it: loggers obtained before that start at info.
  Filter filter{{Directive{std::nullopt, Level::info}}};
  bool colour = false;
  bool installed = false;
  // std::less<> lets get() look up a string_view without building a string first.
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
  // Made by the first get() and shared by all loggers, which makes the sink's own mutex the output
  // lock.
  std::shared_ptr<LineSink> sink;
  bool capturing = false;             // guarded by mutex
  std::vector<std::string> captured;  // guarded by mutex
};

// Never destroyed: a thread may log at any moment up to the end of the process, also while exit()
// runs the static destructors (a library may call exit() while the program's threads still run).
State& state() {
  static NeverDestroyed<State> s;
  return *s;
}

// Writes each line in one piece while holding the output lock, so lines of concurrent threads
// never interleave.
class LineSink final : public spdlog::sinks::base_sink<std::mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    const Level level = from_spdlog(msg.level);
    const std::string_view target(msg.logger_name.data(), msg.logger_name.size());
    const std::string_view text(msg.payload.data(), msg.payload.size());
    bool colour;
    {
      // Held only for the shared fields, not for the write below, so a slow terminal does not hold
      // up get() or a reader of captured lines.
      std::lock_guard lock(state().mutex);
      colour = state().colour;
      // Captured without colour, since Capture::messages looks for level and target with no escape
      // sequences between them.
      if (state().capturing) state().captured.push_back(format_line(msg.time, level, target, text, false));
    }
    const std::string line = format_line(msg.time, level, target, text, colour);
    // A buffered write can succeed and fail only at the flush, so both are checked. The notice
    // goes directly to stderr because logging from here would need the sink lock this thread
    // already holds.
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) {
      std::fputs("log output failed: could not write to standard output\n", stderr);
      std::clearerr(stdout);
    }
  }
  void flush_() override { std::fflush(stdout); }
};

}  // namespace

// A logged text holds what servers, commands and people typed: a line feed in it would start a
// forged line, an escape sequence would rewrite the terminal. Each control byte is written as an
// escape, so one event stays one line.
std::string escape_controls(std::string_view text) {
  // Bytes from 0x80 up are not controls here, so UTF-8 text passes unchanged.
  const auto is_control = [](unsigned char c) { return c < 0x20 || c == 0x7F; };
  if (std::none_of(text.begin(), text.end(), [&](char c) { return is_control(static_cast<unsigned char>(c)); })) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size() + 16);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (!is_control(c)) {
      out.push_back(ch);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += fmt::format("\\x{:02x}", c);
    }
  }
  return out;
}

Filter::Filter(std::vector<Directive> directives) : directives_(std::move(directives)) {}

// The longest matching prefix wins, and of two equally long ones the later, because of the >=
// below. With "app=warn,app::net=debug", the target "app::net::http" gets debug and "app::ui" gets
// warn. The position of the catch-all does not matter: it counts only when no prefix matches.
Level Filter::level_for(std::string_view target) const {
  std::optional<Level> catch_all;
  std::size_t best_len = 0;
  std::optional<Level> best;
  for (const auto& d : directives_) {
    if (!d.target) {
      catch_all = d.level;
    } else if (target.starts_with(*d.target) && (!best || d.target->size() >= best_len)) {
      best = d.level;
      best_len = d.target->size();
    }
  }
  if (best) return *best;
  return catch_all.value_or(Level::off);
}

ParsedFilter parse_filter(std::string_view spec) {
  ParsedFilter out;
  std::vector<Directive> directives;
  std::size_t start = 0;
  // The last piece sets start to size + 1, which ends the loop. An empty spec yields one empty
  // piece, which is skipped, leaving just the info catch-all.
  while (start <= spec.size()) {
    const std::size_t comma = spec.find(',', start);
    const std::string_view raw = spec.substr(start, comma == std::string_view::npos ? spec.npos : comma - start);
    start = comma == std::string_view::npos ? spec.size() + 1 : comma + 1;
    const std::string_view piece = trim(raw);
    if (piece.empty()) continue;

    auto reject = [&](std::string_view reason) {
      out.rejected.push_back(fmt::format("ignoring `{}`: {}", piece, reason));
    };
    if (piece.find_first_of("[]{}") != std::string_view::npos) {
      reject("span and field filters are not supported");
      continue;
    }
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      // A level name is tried first, so a bare "debug" is read as a catch-all, not as a target
      // called debug. A bare target lets everything through, down to trace.
      if (auto level = parse_level(piece)) {
        directives.push_back({std::nullopt, *level});
      } else if (valid_target(piece)) {
        directives.push_back({std::string(piece), Level::trace});
      } else {
        reject("invalid target name");
      }
      continue;
    }
    // Split at the first '=': in "a=b=c" the level text is "b=c", which is rejected as an invalid
    // level.
    const std::string_view target = trim(piece.substr(0, eq));
    const std::string_view level_text = trim(piece.substr(eq + 1));
    if (!valid_target(target)) {
      reject("invalid target name");
      continue;
    }
    const auto level = parse_level(level_text);
    if (!level) {
      reject(fmt::format("invalid level `{}`, expected one of trace, debug, info, warn, error, off", level_text));
      continue;
    }
    directives.push_back({std::string(target), *level});
  }
  // The catch-all is always INFO: it replaces any catch-all the variable named.
  std::erase_if(directives, [](const Directive& d) { return !d.target; });
  directives.push_back({std::nullopt, Level::info});
  out.filter = Filter(std::move(directives));
  return out;
}

std::string format_line(std::chrono::system_clock::time_point when, Level level, std::string_view target,
                        std::string_view message, bool colour) {
  using namespace std::chrono;
  const auto micros = duration_cast<microseconds>(when.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(micros / 1'000'000);
  long frac = static_cast<long>(micros % 1'000'000);
  // Division truncates towards zero, so a time before 1970 leaves a negative remainder. One
  // microsecond before the epoch gives secs 0 and frac -1, corrected to secs -1 and frac 999999.
  if (frac < 0) {
    frac += 1'000'000;
    --secs;
  }
  std::tm tm{};
  gmtime_r(&secs, &tm);
  const std::string stamp = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                                        tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
  const auto idx = static_cast<std::size_t>(level);
  const std::string text = escape_controls(message);
  // Capture::messages searches for the level column, target and ": " exactly as laid out here;
  // change both together.
  if (!colour) return fmt::format("{} {} {}: {}\n", stamp, kLevelColumns[idx], target, text);
  return fmt::format("{}{}{} {}{}{} {}{}:{} {}\n", kDim, stamp, kReset, kLevelColours[idx], kLevelColumns[idx], kReset,
                     kDim, target, kReset, text);
}

bool install(Filter filter, bool colour) {
  std::lock_guard lock(state().mutex);
  // The first call wins; a later one returns false and leaves filter and colour as they are.
  if (state().installed) return false;
  state().installed = true;
  state().filter = std::move(filter);
  state().colour = colour;
  // Callers keep shared pointers to these loggers, so the new level reaches them without another
  // get().
  for (auto& [target, logger] : state().loggers) logger->set_level(to_spdlog(state().filter.level_for(target)));
  return true;
}

bool install_from_environment() {
  const char* no_color = std::getenv("NO_COLOR");
  // An empty NO_COLOR counts as unset and leaves colour on.
  const bool colour = no_color == nullptr || no_color[0] == '\0';
  // A variable that is not valid text counts as unset.
  const char* spec = std::getenv("SPDLOG_LEVEL");
  const bool usable = spec != nullptr && is_valid_utf8(spec);
  ParsedFilter parsed = parse_filter(usable ? spec : "");
  // Rejected pieces are only reported; the valid rest of the spec still takes effect.
  for (const auto& line : parsed.rejected) std::fprintf(stderr, "%s\n", line.c_str());
  return install(std::move(parsed.filter), colour);
}

std::shared_ptr<spdlog::logger> get(std::string_view target) {
  // Lookup and insertion share one lock, so threads asking for the same new target at once get the
  // same logger.
  std::lock_guard lock(state().mutex);
  auto it = state().loggers.find(target);
  if (it != state().loggers.end()) return it->second;
  if (!state().sink) state().sink = std::make_shared<LineSink>();
  auto logger = std::make_shared<spdlog::logger>(std::string(target), state().sink);
  logger->set_level(to_spdlog(state().filter.level_for(target)));
  // Trace is the lowest level, so each record that passes the filter is flushed at once.
  logger->flush_on(spdlog::level::trace);
  state().loggers.emplace(std::string(target), logger);
  return logger;
}

std::shared_ptr<spdlog::logger> module(std::string_view module_path) {
  if (module_path.empty()) return get(kRoot);
  // With the root in front of each path, one directive naming the root covers these targets by
  // prefix.
  return get(fmt::format("{}::{}", kRoot, module_path));
}

// The lines are kept in the shared state, not in this object, so captures must not overlap: a
// second one clears the lines of the first, and whichever ends first stops the recording for both.
Capture::Capture() {
  std::lock_guard lock(state().mutex);
  state().captured.clear();
  state().capturing = true;
}

Capture::~Capture() {
  std::lock_guard lock(state().mutex);
  state().capturing = false;
  state().captured.clear();
}

std::vector<std::string> Capture::lines() const {
  std::lock_guard lock(state().mutex);
  // A copy made under the lock, so the caller can walk it while other threads go on logging.
  return state().captured;
}

std::vector<std::string> Capture::messages(Level level, std::string_view target) const {
  // The padded column is part of the marker: info on target "app" is found by "  INFO app: ", with
  // two spaces in front.
  const std::string marker = fmt::format(" {} {}: ", kLevelColumns[static_cast<std::size_t>(level)], target);
  std::vector<std::string> out;
  for (const auto& line : lines()) {
    const auto pos = line.find(marker);
    if (pos == std::string::npos) continue;
    // The message comes back as it was logged, with control bytes still written as escapes; only
    // the line's own final line feed is removed.
    std::string msg = line.substr(pos + marker.size());
    if (!msg.empty() && msg.back() == '\n') msg.pop_back();
    out.push_back(std::move(msg));
  }
  return out;
}

bool Capture::contains(std::string_view message_part) const {
  const auto all = lines();
  // The search covers the whole line, so time stamp, level and target can match too.
  return std::any_of(all.begin(), all.end(),
                     [&](const std::string& l) { return l.find(message_part) != std::string::npos; });
}

}  // namespace core::log
