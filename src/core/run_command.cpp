#include "core/run_command.h"

#include <fmt/format.h>

namespace core {

Result<Subprocess::Output> run_with_timeout(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  auto child = Subprocess::spawn(argv);
  if (!child.ok()) return std::move(child).error();
  auto output = child->communicate_for(timeout);
  if (!output) return AppError::msg(fmt::format("{} did not finish within {} ms", argv.front(), timeout.count()));
  return std::move(*output);
}

}  // namespace core
