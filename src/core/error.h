#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// The error value of every fallible operation: the outermost message and the messages of the
// wrapped errors beneath it, outermost first.
class AppError {
 public:
  AppError() = default;
  explicit AppError(std::string message, std::vector<std::string> causes = {})
      : message_(std::move(message)), causes_(std::move(causes)) {}

  static AppError msg(std::string message) { return AppError(std::move(message)); }

  // An error that log lines show by a text of its own: a server's message is shown to the person
  // at the terminal as the server wrote it, but logged masked (card UIDs, PIN digests).
  static AppError with_log_text(std::string message, std::string log_text);

  // Wraps `inner` under a context text: the context becomes the message, the inner message (in
  // its log rendering, as a report is output of the program) the first cause, and the inner
  // causes follow.
  static AppError wrap(std::string context, const AppError& inner);

  // Wraps a lower-level failure known only by its text (an OS, SQLite or library error).
  static AppError wrap(std::string context, std::string inner_message);

  // "context" over the text of errno value `err` (strerror plus " (os error N)").
  static AppError from_errno(std::string context, int err);

  const std::string& message() const { return message_; }
  const std::vector<std::string>& causes() const { return causes_; }

  // The rendering used in user texts: the message only.
  const std::string& plain() const { return message_; }

  // The rendering used in log lines: the log text when the error has one, else the message.
  const std::string& log_text() const { return log_text_ ? *log_text_ : message_; }

  // The rendering of the final error report, which goes where log lines go: the log rendering,
  // then the causes under "Caused by:".
  std::string report() const;

  bool operator==(const AppError&) const = default;

 private:
  std::string message_;
  std::vector<std::string> causes_;
  std::optional<std::string> log_text_;
};

// Text of an OS error the way the report shows it, e.g. "No such file or directory (os error 2)".
std::string os_error_text(int err);

}  // namespace core
