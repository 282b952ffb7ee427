/*
 * Builds layered error values and renders them as text. Wrapping flattens the inner error into one
 * list of causes, outermost first, so report() walks a chain of any depth in a plain loop. An
 * errno value becomes text at once and then travels like any other lower-level message.
 */
#include "core/error.h"

#include <fmt/format.h>
#include <cstring>

namespace core {

AppError AppError::wrap(std::string context, const AppError& inner) {
  std::vector<std::string> causes;
  causes.reserve(inner.causes_.size() + 1);
  // The inner error is reduced to its log text here; where that differs from its message, the
  // message is dropped.
  causes.push_back(inner.log_text());
  causes.insert(causes.end(), inner.causes_.begin(), inner.causes_.end());
  return AppError(std::move(context), std::move(causes));
}

AppError AppError::with_log_text(std::string message, std::string log_text) {
  AppError error(std::move(message));
  error.log_text_ = std::move(log_text);
  return error;
}

AppError AppError::wrap(std::string context, std::string inner_message) {
  return AppError(std::move(context), {std::move(inner_message)});
}

AppError AppError::from_errno(std::string context, int err) {
  return wrap(std::move(context), os_error_text(err));
}

std::string os_error_text(int err) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in buf.
  const char* text = strerror_r(err, buf, sizeof buf);
  return fmt::format("{} (os error {})", text, err);
}

namespace {

// Appends `text`, continuing each further line of it with `indent`.
void append_indented(std::string& out, std::string_view text, std::string_view indent) {
  std::size_t start = 0;
  bool first = true;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    if (!first) out.append(indent);
    out.append(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    out.push_back('\n');
    // A text ending in a line feed gets one more round, which adds only the indent.
    start = nl + 1;
    first = false;
  }
}

}  // namespace

std::string AppError::report() const {
  std::string out = log_text();
  if (causes_.empty()) return out;
  out.append("\n\nCaused by:");
  if (causes_.size() == 1) {
    out.append("\n    ");
    append_indented(out, causes_.front(), "    ");
    return out;
  }
  for (std::size_t i = 0; i < causes_.size(); ++i) {
    // Five columns for the number and two for ": " make seven, the width of the indent below.
    out.append(fmt::format("\n{:>5}: ", i));
    append_indented(out, causes_[i], "       ");
  }
  return out;
}

}  // namespace core
