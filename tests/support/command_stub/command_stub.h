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

  // With `record_input`, each call also reads its standard input to the end and keeps it.
  explicit CommandStub(std::string name, bool record_input = false);
  ~CommandStub();
  CommandStub(const CommandStub&) = delete;
  CommandStub& operator=(const CommandStub&) = delete;

  // Adds a reply; earlier replies are tried first. Takes effect for the next call.
  void reply(Reply reply);
  // Forgets the replies and the recorded calls.
  void reset();
  // Takes the command away until the next reply or reset: a call then finds no such program.
  void remove();

  // The argument vectors of the calls so far (without the program name), in order.
  std::vector<std::vector<std::string>> calls() const;
  // The standard input of each call so far, in order (only when recording input).
  std::vector<std::string> inputs() const;

  // The pids of the hanging calls so far and of their children.
  std::vector<int> hung_pids() const;

 private:
  void write_script();

  std::string name_;
  bool record_input_ = false;
  stubs::CommandStubs stubs_;
  std::vector<Reply> replies_;
};

}  // namespace command_testing
