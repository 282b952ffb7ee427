/*
 * Pins the exact text an error gives to people and to logs, and the types that carry a value or
 * such an error. plain gives the outermost message alone, while report adds the chain of causes
 * that wrap builds up, innermost last. Where an error has a separate log text, report and the
 * causes of a wrapping error use it in place of the message.
 */
#include "core/error.h"

#include <gtest/gtest.h>

#include "core/result.h"

namespace {

using core::AppError;

TEST(AppError, ReportWithoutCausesIsOneLine) {
  EXPECT_EQ(AppError::msg("No configuration file found. Please create config.toml").report(),
            "No configuration file found. Please create config.toml");
}

TEST(AppError, ReportWithOneCauseUsesFourSpaces) {
  const auto e = AppError::wrap("Failed to open database at /x", "unable to open database file");
  EXPECT_EQ(e.report(), "Failed to open database at /x\n\nCaused by:\n    unable to open database file");
  EXPECT_EQ(e.plain(), "Failed to open database at /x");
}

TEST(AppError, ReportWithTwoCausesIsNumbered) {
  const auto inner = AppError::wrap("middle", "root cause");
  const auto e = AppError::wrap("outer", inner);
  // Wrapping an error flattens it: its message becomes the first cause and its own causes follow,
  // so the list runs from outer to root.
  EXPECT_EQ(e.causes(), (std::vector<std::string>{"middle", "root cause"}));
  EXPECT_EQ(e.report(), "outer\n\nCaused by:\n    0: middle\n    1: root cause");
}

TEST(AppError, MultiLineCausesAreIndented) {
  EXPECT_EQ(AppError::wrap("outer", "line one\nline two").report(), "outer\n\nCaused by:\n    line one\n    line two");
  const auto e = AppError::wrap("outer", AppError::wrap("a\nb", "c"));
  // A continued line is aligned with the text, not the number: four spaces plus three for "0: "
  // make seven.
  EXPECT_EQ(e.report(), "outer\n\nCaused by:\n    0: a\n       b\n    1: c");
}

TEST(AppError, OsErrorCarriesTheNumber) {
  const auto e = AppError::from_errno("Failed to create directory /x", ENOENT);
  EXPECT_EQ(e.causes().at(0), "No such file or directory (os error 2)");
}

// A server's message is shown as written and logged masked: every rendering that goes where log
// lines go takes the log text, the message stays for the screen.
TEST(AppError, ALogTextStandsWhereverTheErrorIsLogged) {
  const auto e = AppError::with_log_text("Karte DEADBEEF gesperrt", "Karte \u2026BEEF gesperrt");
  EXPECT_EQ(e.plain(), "Karte DEADBEEF gesperrt");
  EXPECT_EQ(e.message(), "Karte DEADBEEF gesperrt");
  EXPECT_EQ(e.log_text(), "Karte \u2026BEEF gesperrt");
  EXPECT_EQ(e.report(), "Karte \u2026BEEF gesperrt");
  const auto wrapped = AppError::wrap("NFC enrollment failed", e);
  EXPECT_EQ(wrapped.causes(), std::vector<std::string>{"Karte \u2026BEEF gesperrt"});
  // The inner log text does not move up: the new error has none of its own, so its message stands
  // in.
  EXPECT_EQ(wrapped.log_text(), "NFC enrollment failed");
  EXPECT_EQ(AppError::msg("plain").log_text(), "plain");
}

TEST(Result, CarriesValueOrError) {
  core::Result<int> good = 5;
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 5);
  core::Result<int> bad = AppError::msg("nope");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().plain(), "nope");
  core::Status done;
  EXPECT_TRUE(done.ok());
}

}  // namespace
