// Started by a test with descriptors 0 to 2 closed: prepares them as the program does at its start,
// then runs a command and writes what it printed (or the error) into the file named by argv[1].
#include <chrono>
#include <fstream>
#include <string>

#include "core/fd.h"
#include "core/run_command.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const core::Status standard = core::open_closed_standard_descriptors();
  // The command runs before this program opens anything else, so its pipes take the lowest numbers.
  auto run = standard.ok() ? core::run_with_timeout({"/bin/echo", "networks"}, std::chrono::seconds(30))
                           : core::Result<core::Subprocess::Output>(standard.error());
  std::ofstream result(argv[1]);
  if (!run.ok()) {
    result << run.error().report();
    return 1;
  }
  result << run->out << "exit " << run->exit_code << "\n" << run->err;
  return 0;
}
