#pragma once

#include <string_view>

namespace bench {

// Takes "--smoke" out of the arguments (before Google Benchmark reads them) and tells whether it
// was there. In smoke mode a benchmark runs a few short iterations, to show in CI that it still
// runs; its figures then say nothing.
inline bool take_smoke_flag(int& argc, char** argv) {
  bool smoke = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--smoke") {
      smoke = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return smoke;
}

}  // namespace bench
