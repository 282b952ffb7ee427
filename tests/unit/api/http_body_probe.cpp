// Fetches one URL with the terminal's HTTP client in a process of its own and reports the outcome
// and the process's peak resident memory, so a test can measure what an answer costs without the
// test's own memory (and its server's) in the figure.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "api/http_client.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: http_body_probe URL\n", stderr);
    return 2;
  }
  api::HttpOptions options;
  options.timeout = std::chrono::seconds(60);
  auto client = api::HttpClient::create(options);
  if (!client) return 1;
  auto response = (*client)->send(api::HttpRequest{api::HttpMethod::get, argv[1], {}, std::nullopt});
  if (response) {
    std::printf("status %ld, %zu bytes\n", response->status, response->body.size());
  } else {
    std::printf("error: %s\n", response.error().message().c_str());
  }
  // VmHWM, not getrusage: the latter keeps the starting parent's peak across the exec.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) std::printf("peak resident KiB: %ld\n", std::stol(line.substr(6)));
  }
  return 0;
}
