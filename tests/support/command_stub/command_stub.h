#pragma once

#include <string>
#include <vector>

#include "support/stubs/command_stubs.h"

namespace command_testing {

// A stand-in for an external command that answers by its arguments and keeps every call: a stub
// executable (see stubs::CommandStubs, which is the whole PATH while this lives) whose answer is the
// first reply whose argument prefix matches (stdout, stderr, exit status), or silence and status 0.
class CommandStub {
 public:
  struct Reply {
    std::vector<std::string> args_prefix;  // the call's first arguments
    std::string out;
    std::string err;
    int status = 0;
    // Instead of answering: starts a child of its own, notes both pids (see hung_pids) and waits
    // for it, i.e. hangs until killed.
    bool hang = false;
  };

  explicit CommandStub(std::string name);
  ~CommandStub();
  CommandStub(const CommandStub&) = delete;
  CommandStub& operator=(const CommandStub&) = delete;

  // Adds a reply; earlier replies are tried first. Takes effect for the next call.
  void reply(Reply reply);
  // Forgets the replies and the recorded calls.
  void reset();

  // The argument vectors of the calls so far (without the program name), in order.
  std::vector<std::vector<std::string>> calls() const;

  // The pids of the hanging calls so far and of their children.
  std::vector<int> hung_pids() const;

 private:
  void write_script();

  std::string name_;
  stubs::CommandStubs stubs_;
  std::vector<Reply> replies_;
};

}  // namespace command_testing
