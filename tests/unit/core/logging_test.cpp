/*
 * Pins down three things: how a filter spec becomes a level per target, how one record becomes one
 * line of text, and which records reach a capture. The parsing and layout cases call plain
 * functions with fixed inputs. The capture cases go through real loggers and so depend on
 * process-wide state. The install case needs a process in which nothing has been installed yet,
 * because a second installation is refused.
 */
#include "core/logging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using core::log::Level;

TEST(LogFilter, DefaultIsInfoForEveryTarget) {
  const auto parsed = core::log::parse_filter("");
  EXPECT_TRUE(parsed.rejected.empty());
  EXPECT_EQ(parsed.filter.level_for("velko_time_terminal_client"), Level::info);
  EXPECT_EQ(parsed.filter.level_for("other"), Level::info);
}

// A directive covers its target and the targets nested below it, and the longest match decides.
// With the program's prefix at `off` and the database target at `debug`, both match the database
// and the longer one gives `debug`. A target that no directive matches, such as `hyper`, falls
// back to INFO. Spaces, letter case and a trailing comma make no difference.
TEST(LogFilter, DirectiveTable) {
  const std::string db = "velko_time_terminal_client::storage::database";
  struct Case {
    std::string spec;
    std::string target;
    Level expected;
  } cases[] = {
      {"debug", db, Level::info},  // the catch-all is always replaced by INFO
      {"trace", "other", Level::info},
      {db + "=debug", db, Level::debug},
      {db + "=debug", "velko_time_terminal_client::api::client", Level::info},
      {"velko_time_terminal_client=off", db, Level::off},
      {"velko_time_terminal_client=off", "hyper", Level::info},
      {"velko_time_terminal_client=off," + db + "=debug", db, Level::debug},  // most specific wins
      {"velko_time_terminal_client", db, Level::trace},                       // bare target: everything
      {"  velko_time_terminal_client = WARN ,", db, Level::warn},
  };
  for (const auto& c : cases) {
    const auto parsed = core::log::parse_filter(c.spec);
    EXPECT_TRUE(parsed.rejected.empty()) << c.spec;
    EXPECT_EQ(parsed.filter.level_for(c.target), c.expected) << c.spec << " / " << c.target;
  }
}

// The spec splits at its commas into four pieces: one valid, `foo=loud` with an unknown level, an
// empty one and `a b`. The empty piece is skipped without a report, which leaves two rejections,
// kept in the order of the spec.
TEST(LogFilter, BrokenDirectiveIsReportedAndTheValidOneApplies) {
  const auto parsed = core::log::parse_filter("velko_time_terminal_client=debug,foo=loud,,a b");
  ASSERT_EQ(parsed.rejected.size(), 2u);
  // `rfind(..., 0)` can match only at position 0, so this fixes how the report starts and leaves
  // the wording of the reason open.
  EXPECT_EQ(parsed.rejected[0].rfind("ignoring `foo=loud`: ", 0), 0u) << parsed.rejected[0];
  EXPECT_EQ(parsed.rejected[1].rfind("ignoring `a b`: ", 0), 0u) << parsed.rejected[1];
  EXPECT_EQ(parsed.filter.level_for("velko_time_terminal_client::x"), Level::debug);
}

TEST(LogLine, LayoutWithoutColour) {
  // 1'700'000'000 whole seconds give 22:13:20 UTC on that day, and the remaining 123'456
  // microseconds become the six decimals.
  const auto when = std::chrono::system_clock::time_point(std::chrono::microseconds(1'700'000'000'123'456LL));
  // The level is right-aligned in five columns, so INFO and WARN show two spaces before them where
  // ERROR, DEBUG and TRACE show one.
  EXPECT_EQ(core::log::format_line(when, Level::info, "velko_time_terminal_client", "hello", false),
            "2023-11-14T22:13:20.123456Z  INFO velko_time_terminal_client: hello\n");
  EXPECT_EQ(core::log::format_line(when, Level::warn, "t", "m", false), "2023-11-14T22:13:20.123456Z  WARN t: m\n");
  EXPECT_EQ(core::log::format_line(when, Level::error, "t", "m", false), "2023-11-14T22:13:20.123456Z ERROR t: m\n");
  EXPECT_EQ(core::log::format_line(when, Level::debug, "t", "m", false), "2023-11-14T22:13:20.123456Z DEBUG t: m\n");
  EXPECT_EQ(core::log::format_line(when, Level::trace, "t", "m", false), "2023-11-14T22:13:20.123456Z TRACE t: m\n");
}

TEST(LogLine, ColourKeepsTheSameCharactersBetweenEscapes) {
  const auto when = std::chrono::system_clock::time_point(std::chrono::microseconds(0));
  const std::string coloured = core::log::format_line(when, Level::info, "t", "m", true);
  std::string stripped;
  for (std::size_t i = 0; i < coloured.size(); ++i) {
    // Skips from the escape byte to the `m` that closes a colour sequence; the loop's own `++i`
    // then steps over that `m`. The message `m` stands outside a sequence, so it is kept.
    if (coloured[i] == '\x1b') {
      while (i < coloured.size() && coloured[i] != 'm') ++i;
      continue;
    }
    stripped.push_back(coloured[i]);
  }
  // Without this check, a layout that added no colour at all would pass the comparison below.
  EXPECT_NE(coloured, stripped);
  EXPECT_EQ(stripped, core::log::format_line(when, Level::info, "t", "m", false));
}

// A message cannot start a line of its own nor drive the terminal: every control byte is escaped,
// whatever else the text holds, in both layouts.
TEST(LogLine, ControlCharactersOfTheMessageAreEscaped) {
  const auto when = std::chrono::system_clock::time_point(std::chrono::microseconds(0));
  // Each pair holds a message and the text expected in the line. The string with a NUL needs its
  // explicit length of 7, or it would end at `nul`. The last pair shows what must stay as it is:
  // backslashes, quotes and multi-byte UTF-8.
  const std::vector<std::pair<std::string, std::string>> table = {
      {"Anna\n2023-11-14T22:13:20.000000Z ERROR x: forged", "Anna\\n2023-11-14T22:13:20.000000Z ERROR x: forged"},
      {"a\rb", "a\\rb"},
      {"\x1b[2Jred", "\\x1b[2Jred"},
      {"tab\there", "tab\\there"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
      {"back\\slash, \"quotes\", \xC3\xA4 and \xE2\x82\xAC stay",
       "back\\slash, \"quotes\", \xC3\xA4 and \xE2\x82\xAC stay"},
  };
  for (const auto& [message, written] : table) {
    SCOPED_TRACE(written);
    EXPECT_EQ(core::log::format_line(when, Level::info, "t", message, false),
              "1970-01-01T00:00:00.000000Z  INFO t: " + written + "\n");
    const std::string coloured = core::log::format_line(when, Level::info, "t", message, true);
    EXPECT_TRUE(coloured.ends_with(" " + written + "\n")) << coloured;
    // The one newline is the line's own end; a second would let message text pose as a separate
    // record.
    EXPECT_EQ(std::count(coloured.begin(), coloured.end(), '\n'), 1);
  }
}

// Holds whether or not the install case ran earlier in the same process, since its filter also
// leaves this target at INFO.
TEST(LogCapture, SeesLinesOfEnabledLevelsOnly) {
  core::log::Capture capture;
  auto log = core::log::module("core::test");
  log->info("visible {}", 1);
  log->debug("hidden {}", 2);
  EXPECT_EQ(capture.messages(Level::info, "velko_time_terminal_client::core::test"),
            std::vector<std::string>{"visible 1"});
  EXPECT_FALSE(capture.contains("hidden"));
}

}  // namespace

namespace {

// The installed output, as the program sets it up once at start; loggers made before and after
// the installation both follow the filter.
TEST(LogInstall, TargetDirectiveOpensOneModulesDebugLines) {
  const std::string db = "velko_time_terminal_client::storage::database";
  const std::string api = "velko_time_terminal_client::api::client";
  // Made before the installation on purpose: its debug line must still appear below, so a logger
  // cannot keep the level it was created with.
  auto early = core::log::module("storage::database");
  // The bare `debug` counts as INFO, so only the database target is opened, and the `api::client`
  // debug line stays hidden.
  ASSERT_TRUE(core::log::install(core::log::parse_filter("debug," + db + "=debug").filter, false));
  EXPECT_FALSE(core::log::install(core::log::Filter{}, false));  // only once per process

  core::log::Capture capture;
  early->debug("Database schema initialized");
  early->trace("too fine");
  // Has no directive of its own: it takes DEBUG from the target above it, yet is recorded under
  // its own full name.
  core::log::module("storage::database::cipher")->debug("below the target");
  core::log::module("api::client")->debug("hidden");
  core::log::module("api::client")->info("shown");
  EXPECT_EQ(capture.messages(Level::debug, db), std::vector<std::string>{"Database schema initialized"});
  EXPECT_EQ(capture.messages(Level::debug, db + "::cipher"), std::vector<std::string>{"below the target"});
  EXPECT_FALSE(capture.contains("too fine"));
  EXPECT_TRUE(capture.messages(Level::debug, api).empty());
  EXPECT_EQ(capture.messages(Level::info, api), std::vector<std::string>{"shown"});
}

}  // namespace
