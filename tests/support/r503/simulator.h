#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace auth::fingerprint::testing {

using Bytes = std::vector<std::uint8_t>;

// A reply written as the test wants it: raw bytes in pieces with a pause between the pieces.
struct RawReply {
  std::vector<Bytes> chunks;
  std::chrono::milliseconds gap{5};
};

// An R503 fingerprint sensor simulated on the master side of a pseudo-terminal. The program
// opens `slave_path()` with its own serial code. The simulator checks every command packet it
// receives (header, address, identifier, length, checksum), records it byte for byte and answers
// like the sensor: a template library of 200 slots holding "fingers" (numbers), an image taken by
// GenImg from the finger on the sensor, two character buffers, model merging and search. Tests
// script the finger, override reply codes and send broken, split or noisy replies.
class R503Simulator {
 public:
  R503Simulator();
  ~R503Simulator();
  R503Simulator(const R503Simulator&) = delete;
  R503Simulator& operator=(const R503Simulator&) = delete;

  const std::string& slave_path() const { return slave_path_; }

  // The library.
  void set_template(std::uint16_t slot, std::uint32_t finger);
  std::optional<std::uint32_t> template_at(std::uint16_t slot) const;
  std::size_t template_count() const;

  // The finger on the sensor. A script gives what each of the next GenImg commands sees (nothing
  // = no finger); once it is used up, the resting finger applies.
  void place_finger(std::uint32_t finger);
  void lift_finger();
  void script_fingers(std::vector<std::optional<std::uint32_t>> captures);
  std::size_t script_left() const;

  // Replies. A set reply answers every later command of that instruction; a queued one only the
  // next (queued ones go first). Either replaces the simulated outcome: the library and buffers
  // stay as they were.
  void set_reply(std::uint8_t instruction, std::uint8_t code, Bytes data = {});
  void clear_reply(std::uint8_t instruction);
  void queue_reply(std::uint8_t instruction, std::uint8_t code, Bytes data = {});
  void queue_raw(std::uint8_t instruction, RawReply reply);
  // Queued for the next command of `instruction` whose parameters are exactly `params` (an LED
  // setting, a character buffer); other commands of that instruction pass it by.
  void queue_reply_when(std::uint8_t instruction, Bytes params, std::uint8_t code, Bytes data = {});
  // No reply to anything while set.
  void set_silent(bool silent);
  // Bytes written to the line at once, unasked.
  void send_noise(const Bytes& bytes);
  // Keeps writing `pattern` every `interval` until stopped (a line that never goes quiet).
  void start_noise(Bytes pattern, std::chrono::milliseconds interval);
  void stop_noise();

  // What arrived.
  std::vector<Bytes> received() const;                                        // every command packet, as it arrived
  std::vector<std::uint8_t> instructions() const;                             // their instruction codes
  std::vector<std::chrono::steady_clock::time_point> received_times() const;  // when each arrived
  std::size_t count(std::uint8_t instruction) const;
  std::vector<std::string> problems() const;  // malformed packets and stray bytes
  void clear_log();
  // Waits until `count(instruction)` reaches `n`.
  bool wait_for_count(std::uint8_t instruction, std::size_t n, std::chrono::milliseconds timeout) const;
  // The last LED setting (control, speed, colour, count).
  std::optional<std::array<std::uint8_t, 4>> led() const;

  // The acknowledge packet the sensor sends for `code` and `data`.
  static Bytes ack(std::uint8_t code, const Bytes& data = {});

 private:
  struct Reply {
    std::uint8_t code;
    Bytes data;
  };
  struct Queued {
    std::optional<Bytes> params;  // nothing: any command of the instruction
    RawReply reply;
  };

  void serve(std::stop_token stop);
  void take_packets();                                  // with the lock held
  std::optional<RawReply> answer(const Bytes& packet);  // with the lock held
  Reply simulate(std::uint8_t instruction, const Bytes& params);
  void write_line(const Bytes& bytes);

  int master_ = -1;
  int slave_ = -1;  // kept open so the line stays up between openings by the program
  std::string slave_path_;

  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  Bytes inbox_;
  std::vector<Bytes> received_;
  std::vector<std::chrono::steady_clock::time_point> received_times_;
  std::vector<std::string> problems_;
  std::map<std::uint16_t, std::uint32_t> library_;
  std::optional<std::uint32_t> resting_finger_;
  std::deque<std::optional<std::uint32_t>> script_;
  std::optional<std::uint32_t> image_;
  std::array<std::optional<std::uint32_t>, 3> buffers_{};  // 1 and 2 used
  std::map<std::uint8_t, Reply> set_replies_;
  std::map<std::uint8_t, std::deque<Queued>> queued_;
  std::optional<std::array<std::uint8_t, 4>> led_;
  bool silent_ = false;
  std::optional<Bytes> noise_pattern_;
  std::chrono::milliseconds noise_interval_{1};

  std::jthread thread_;
};

}  // namespace auth::fingerprint::testing
