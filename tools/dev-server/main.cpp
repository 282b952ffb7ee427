// dev-server: a local stand-in for the time-tracking server with a handful of sample employees.
//
//   dev-server [--https] [--host ADDRESS] [--api-key KEY] [--terminal-id ID] PORT
//
// Serves the terminal's whole REST protocol on ADDRESS:PORT (default 127.0.0.1) until Ctrl-C.
// Point the terminal's configuration at it: [api] base_url = "http://127.0.0.1:PORT",
// api_key = "dev-key" (or the --api-key given). Every request is printed on standard output.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>

#include "support/fake_server/fake_server.h"
#include "support/fake_server/sample_company.h"

namespace {

// Runs a fake server in the foreground until SIGINT or SIGTERM arrives. The command line fills the
// server options, the key and the terminal id; the last two shape a sample company, which answers
// each request through the server's handler. The main thread only prints the connection details
// and then waits. Signals have to be blocked before the server is created. The exit status is 0
// after a normal stop or the help text, 1 for an exception while serving and 2 for a bad command
// line.
constexpr const char* kUsage =
    "Usage: dev-server [--https] [--host ADDRESS] [--api-key KEY] [--terminal-id ID] PORT\n"
    "  PORT            TCP port to listen on (0 picks a free one)\n"
    "  --https         serve HTTPS with a certificate made for this run (its file is printed)\n"
    "  --host ADDRESS  listen address (default 127.0.0.1)\n"
    "  --api-key KEY   bearer key the terminal must send (default dev-key)\n"
    "  --terminal-id ID  terminal of the sample fingerprint (default terminal-01)\n";

int usage_error(const std::string& message) {
  std::cerr << "dev-server: " << message << "\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  fake_server::FakeServer::Options options;
  std::string api_key = "dev-key";
  std::string terminal_id = "terminal-01";
  bool key_given = false;
  bool port_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--https") {
      options.scheme = fake_server::Scheme::https;
    } else if (arg == "--host") {
      const char* value = next();
      if (value == nullptr) return usage_error("--host needs an address");
      options.host = value;
    } else if (arg == "--api-key") {
      const char* value = next();
      if (value == nullptr) return usage_error("--api-key needs a key");
      api_key = value;
      key_given = true;
    } else if (arg == "--terminal-id") {
      const char* value = next();
      if (value == nullptr) return usage_error("--terminal-id needs an id");
      // Only a first argument made of digits alone counts as the port; "-1" or a second number
      // ends up as an unknown argument.
      terminal_id = value;
    } else if (!port_given && !arg.empty() && arg.find_first_not_of("0123456789") == std::string_view::npos) {
      // strtol returns the largest long when the digits overflow, so an overlong number fails the
      // range check just as 70000 does. A lower bound is not needed, as no sign gets this far.
      const long port = std::strtol(argv[i], nullptr, 10);
      if (port > 65535) return usage_error("port out of range");
      options.port = static_cast<int>(port);
      port_given = true;
    } else {
      return usage_error("unknown argument: " + std::string(arg));
    }
  }
  if (!port_given) return usage_error("missing PORT");

  // Signals are taken by sigwait below; the server threads must not receive them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // New threads inherit the signal mask of the thread that creates them, so this has to come
  // before the server is constructed.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  auto employees = fake_server::SampleCompany::default_employees();
  // Anna has a fingerprint in slot 1 of the configured terminal.
  employees[0].methods.push_back({103, "fingerprint", "1", terminal_id, "Finger"});
  fake_server::SampleCompany company(api_key, employees);

  // The handler holds references to this mutex and to the company. Both are declared outside the
  // try block, so they outlive the server.
  std::mutex output;
  try {
    fake_server::FakeServer server(options);
    server.set_handler([&](const fake_server::RecordedRequest& request) {
      fake_server::Reply reply = company.handle(request);
      // The reply is worked out before the lock is taken. The lock covers just the printing, so
      // that lines of simultaneous requests do not mix.
      std::lock_guard lock(output);
      std::cout << request.method << " " << request.target << " " << request.body << " -> " << reply.status << " "
                << reply.body << std::endl;
      return reply;
    });

    std::cout << "dev-server listening on " << server.base_url() << "\n"
              << "terminal configuration: [api] base_url = \"" << server.base_url()
              << "\", api_key = " << (key_given ? "<the key given with --api-key>" : "\"dev-key\"") << "\n";
    if (options.scheme == fake_server::Scheme::https) {
      std::cout << "certificate of this run (trust it to connect): " << server.ca_file() << "\n";
    }
    // Apart from the terminal id this table is fixed text, not read from the employees. A change
    // to the sample data has to be repeated here.
    std::cout << "sample employees (id, name, work state, PIN, card):\n"
              << "  1 Anna Becker    stopped  1234  04A1B2C3        fingerprint slot 1 of " << terminal_id << "\n"
              << "  2 Jonas Weber    running  2345  04D5E6F7A1B2C3\n"
              << "  3 Lena Hoffmann  paused   3456  0A0B0C0D\n"
              << "  4 Murat Yilmaz   stopped  4567  -\n"
              << "  5 Sofia Rossi    stopped  5678  11223344\n"
              << "Ctrl-C stops." << std::endl;

    int received = 0;
    // Blocks the main thread until one of the two signals is pending; both lead to the same stop.
    // Leaving the try block then destroys the server.
    sigwait(&signals, &received);
    std::cout << "dev-server stopping" << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "dev-server: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
