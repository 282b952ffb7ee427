/*
 * Plays the sensor's side of a pseudo-terminal on one background thread. serve() reads bytes into
 * an inbox, take_packets() cuts out and logs one command at a time, answer() chooses the reply and
 * write_line() sends it. Tests steer and inspect this from their own threads through the public
 * methods, which share state with serve() under one mutex that is not recursive. Replies are
 * worked out with that mutex held and written after it is released, so a slow line does not hold
 * up a test's calls.
 */
#include "r503/simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace auth::fingerprint::testing {

namespace {

constexpr std::uint8_t kGenImg = 0x01, kImg2Tz = 0x02, kSearch = 0x04, kRegModel = 0x05, kStore = 0x06,
                       kDeleteChar = 0x0C, kEmpty = 0x0D, kTemplateNum = 0x1D, kAuraLed = 0x35, kCheckSensor = 0x36,
                       kSoftRst = 0x3D;
// Slots run from 0 to 199; storing to or deleting from a higher one is refused.
constexpr std::uint16_t kSlots = 200;

std::string hex(const Bytes& bytes) {
  std::string out;
  // Two digits, the space and the terminating zero fill the four bytes.
  char buf[4];
  for (auto b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    out += buf;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

// Puts the high byte first, so 0x01 0x02 gives 258. There is no bounds check: the caller makes
// sure that at + 1 is inside the packet.
std::uint16_t be16(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

}  // namespace

R503Simulator::R503Simulator() {
  if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  ::fcntl(master_, F_SETFL, O_NONBLOCK);
  // Raw from the start, so that nothing the simulator writes is echoed back before the program
  // has set its own modes.
  termios tio{};
  ::tcgetattr(slave_, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(slave_, TCSANOW, &tio);
  char name[256];
  if (::ptsname_r(master_, name, sizeof name) != 0) throw std::runtime_error("ptsname failed");
  slave_path_ = name;
  // Started last, because serve() uses the master descriptor at once and needs it open and
  // non-blocking.
  thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
}

R503Simulator::~R503Simulator() {
  // The thread has to end before the descriptors close, since it polls and writes the master
  // without a lock. It looks for the stop once per pass, so the join also waits out the pauses and
  // writes of replies in progress.
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  ::close(slave_);
  ::close(master_);
}

Bytes R503Simulator::ack(std::uint8_t code, const Bytes& data) {
  // The length field counts the code, the data and the two checksum bytes: 3 without data, 7 for a
  // search hit with four data bytes.
  const auto length = static_cast<std::uint16_t>(data.size() + 3);
  const std::array<std::uint8_t, 10> head{0xEF,
                                          0x01,
                                          0xFF,
                                          0xFF,
                                          0xFF,
                                          0xFF,
                                          0x07,
                                          static_cast<std::uint8_t>(length >> 8),
                                          static_cast<std::uint8_t>(length & 0xFF),
                                          code};
  // Sized once: the packet is never moved while it is filled.
  Bytes packet(head.size() + data.size() + 2);
  const auto body = std::copy(head.begin(), head.end(), packet.begin());
  const auto checksum = std::copy(data.begin(), data.end(), body);
  // The sum starts at the identifier (byte 6) and stops before the checksum. Code 0x00 without
  // data gives 0x07 + 0x00 + 0x03 + 0x00 = 0x0A, sent as 00 0A.
  unsigned sum = 0;
  for (auto it = packet.begin() + 6; it != checksum; ++it) sum += *it;
  checksum[0] = static_cast<std::uint8_t>((sum >> 8) & 0xFF);
  checksum[1] = static_cast<std::uint8_t>(sum & 0xFF);
  return packet;
}

void R503Simulator::set_template(std::uint16_t slot, std::uint32_t finger) {
  std::lock_guard lock(mutex_);
  library_[slot] = finger;
}

std::optional<std::uint32_t> R503Simulator::template_at(std::uint16_t slot) const {
  std::lock_guard lock(mutex_);
  auto it = library_.find(slot);
  if (it == library_.end()) return std::nullopt;
  return it->second;
}

std::size_t R503Simulator::template_count() const {
  std::lock_guard lock(mutex_);
  return library_.size();
}

void R503Simulator::place_finger(std::uint32_t finger) {
  std::lock_guard lock(mutex_);
  resting_finger_ = finger;
}

void R503Simulator::lift_finger() {
  std::lock_guard lock(mutex_);
  resting_finger_.reset();
}

void R503Simulator::script_fingers(std::vector<std::optional<std::uint32_t>> captures) {
  // Replaces whatever was left of an earlier script; an empty list puts the resting finger back in
  // charge.
  std::lock_guard lock(mutex_);
  script_.assign(captures.begin(), captures.end());
}

std::size_t R503Simulator::script_left() const {
  std::lock_guard lock(mutex_);
  return script_.size();
}

void R503Simulator::set_reply(std::uint8_t instruction, std::uint8_t code, Bytes data) {
  std::lock_guard lock(mutex_);
  set_replies_[instruction] = Reply{code, std::move(data)};
}

void R503Simulator::clear_reply(std::uint8_t instruction) {
  std::lock_guard lock(mutex_);
  set_replies_.erase(instruction);
}

void R503Simulator::queue_reply(std::uint8_t instruction, std::uint8_t code, Bytes data) {
  // No lock is taken here, because queue_raw() takes it and a second lock by the same thread would
  // deadlock.
  queue_raw(instruction, RawReply{{ack(code, data)}, std::chrono::milliseconds(0)});
}

void R503Simulator::queue_raw(std::uint8_t instruction, RawReply reply) {
  std::lock_guard lock(mutex_);
  queued_[instruction].push_back(Queued{std::nullopt, std::move(reply)});
}

void R503Simulator::queue_reply_when(std::uint8_t instruction, Bytes params, std::uint8_t code, Bytes data) {
  std::lock_guard lock(mutex_);
  queued_[instruction].push_back(Queued{std::move(params), RawReply{{ack(code, data)}, std::chrono::milliseconds(0)}});
}

void R503Simulator::set_silent(bool silent) {
  std::lock_guard lock(mutex_);
  silent_ = silent;
}

void R503Simulator::send_noise(const Bytes& bytes) {
  // Writes from the calling thread without the mutex, so these bytes can land between the chunks
  // of a reply that serve() is sending.
  write_line(bytes);
}

void R503Simulator::start_noise(Bytes pattern, std::chrono::milliseconds interval) {
  std::lock_guard lock(mutex_);
  noise_pattern_ = std::move(pattern);
  noise_interval_ = interval;
}

void R503Simulator::stop_noise() {
  std::lock_guard lock(mutex_);
  noise_pattern_.reset();
}

std::vector<Bytes> R503Simulator::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<std::chrono::steady_clock::time_point> R503Simulator::received_times() const {
  std::lock_guard lock(mutex_);
  return received_times_;
}

std::vector<std::uint8_t> R503Simulator::instructions() const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint8_t> out;
  // A packet too short to hold an instruction counts as 0, which keeps this list in step with
  // received(), entry for entry.
  for (const auto& p : received_) out.push_back(p.size() > 9 ? p[9] : 0);
  return out;
}

std::size_t R503Simulator::count(std::uint8_t instruction) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& p : received_) n += (p.size() > 9 && p[9] == instruction) ? 1 : 0;
  return n;
}

std::vector<std::string> R503Simulator::problems() const {
  std::lock_guard lock(mutex_);
  return problems_;
}

void R503Simulator::clear_log() {
  std::lock_guard lock(mutex_);
  received_.clear();
  received_times_.clear();
  problems_.clear();
}

bool R503Simulator::wait_for_count(std::uint8_t instruction, std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Looks at the whole log, so commands that arrived before the call count too, and clear_log()
  // starts the count again. The loop is repeated here because count() would lock the mutex a
  // second time.
  return arrived_.wait_for(lock, timeout, [&] {
    std::size_t seen = 0;
    for (const auto& p : received_) seen += (p.size() > 9 && p[9] == instruction) ? 1 : 0;
    return seen >= n;
  });
}

std::optional<std::array<std::uint8_t, 4>> R503Simulator::led() const {
  std::lock_guard lock(mutex_);
  return led_;
}

void R503Simulator::write_line(const Bytes& bytes) {
  std::size_t done = 0;
  // The master does not block, so a full line is retried for up to one second in all; what is
  // still unsent then is dropped without an error.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (done < bytes.size() && std::chrono::steady_clock::now() < give_up) {
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return;
    } else {
      pollfd p{master_, POLLOUT, 0};
      ::poll(&p, 1, 5);
    }
  }
}

void R503Simulator::serve(std::stop_token stop) {
  auto next_noise = std::chrono::steady_clock::now();
  while (!stop.stop_requested()) {
    // Bounds how long a stop request or newly started noise goes unnoticed on a quiet line. With
    // noise running, the wait shrinks to 1 ms so that short intervals can be kept.
    int wait_ms = 20;
    {
      std::lock_guard lock(mutex_);
      if (noise_pattern_) wait_ms = 1;
    }
    pollfd p{master_, POLLIN, 0};
    ::poll(&p, 1, wait_ms);
    if (p.revents & POLLIN) {
      std::uint8_t buf[256];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n > 0) {
        std::vector<RawReply> replies;
        {
          std::lock_guard lock(mutex_);
          inbox_.insert(inbox_.end(), buf, buf + n);
          // One read may bring part of a packet or several. Two 12-byte commands in one read take
          // two rounds, and a third finds the log no longer growing and ends the loop. The
          // comparison holds because clear_log() cannot run while the lock is held.
          while (true) {
            const std::size_t before = received_.size();
            take_packets();
            if (received_.size() == before) break;
            if (auto reply = answer(received_.back())) replies.push_back(std::move(*reply));
          }
        }
        // Waiters wake before the replies are written: the command's effect on the library is
        // already visible, but its reply may not have reached the program yet.
        arrived_.notify_all();
        for (const auto& reply : replies) {
          for (std::size_t i = 0; i < reply.chunks.size(); ++i) {
            if (i != 0) std::this_thread::sleep_for(reply.gap);
            write_line(reply.chunks[i]);
          }
        }
      }
    }
    std::optional<Bytes> noise;
    {
      std::lock_guard lock(mutex_);
      if (noise_pattern_ && std::chrono::steady_clock::now() >= next_noise) {
        noise = noise_pattern_;
        // Counted from now and not from the missed due time, so a delayed pass is not followed by
        // a burst of catching up.
        next_noise = std::chrono::steady_clock::now() + noise_interval_;
      }
    }
    if (noise) {
      // A full line simply drops noise.
      (void)::write(master_, noise->data(), noise->size());
    }
  }
}

// Moves at most one complete command packet from the inbox to the log, noting anything wrong.
void R503Simulator::take_packets() {
  std::size_t start = 0;
  while (start + 1 < inbox_.size() && !(inbox_[start] == 0xEF && inbox_[start + 1] == 0x01)) ++start;
  // With 00 55 EF 01 in the inbox, start is 2 and "00 55" is reported and dropped. While no header
  // is found, start ends on the last byte and nothing is dropped, as that byte may be the first
  // half of a header still arriving.
  if (start > 0 && start + 1 < inbox_.size()) {
    problems_.push_back("stray bytes before header: " + hex(Bytes(inbox_.begin(), inbox_.begin() + start)));
    inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<std::ptrdiff_t>(start));
  }
  if (inbox_.size() < 9 || inbox_[0] != 0xEF) return;
  // Nine bytes come before the counted part: a command without parameters has length 3 and so 12
  // bytes in total. An incomplete packet stays in the inbox for the next read.
  const std::size_t total = 9 + be16(inbox_, 7);
  if (inbox_.size() < total) return;
  Bytes packet(inbox_.begin(), inbox_.begin() + static_cast<std::ptrdiff_t>(total));
  inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<std::ptrdiff_t>(total));

  // A problem is noted but does not reject the packet: it is still logged and, from 12 bytes up,
  // answered like a correct one.
  if (!(packet[2] == 0xFF && packet[3] == 0xFF && packet[4] == 0xFF && packet[5] == 0xFF)) {
    problems_.push_back("wrong address: " + hex(packet));
  }
  if (packet[6] != 0x01) problems_.push_back("not a command packet: " + hex(packet));
  if (packet.size() < 12) {
    problems_.push_back("too short: " + hex(packet));
  } else {
    unsigned sum = 0;
    for (std::size_t i = 6; i + 2 < packet.size(); ++i) sum += packet[i];
    if ((sum & 0xFFFF) != be16(packet, packet.size() - 2)) problems_.push_back("bad checksum: " + hex(packet));
  }
  received_.push_back(std::move(packet));
  received_times_.push_back(std::chrono::steady_clock::now());
}

std::optional<RawReply> R503Simulator::answer(const Bytes& packet) {
  if (packet.size() < 12) return std::nullopt;
  const std::uint8_t instruction = packet[9];
  const Bytes params(packet.begin() + 10, packet.end() - 2);
  // Checked before the queue and the script, so neither is used up by commands that arrive during
  // silence.
  if (silent_) return std::nullopt;
  if (auto it = queued_.find(instruction); it != queued_.end()) {
    auto& queue = it->second;
    // The oldest entry that fits wins. One waiting for other parameters is skipped and keeps its
    // place. Returning from here leaves the finger script untouched, even for kGenImg.
    for (auto q = queue.begin(); q != queue.end(); ++q) {
      if (q->params && *q->params != params) continue;
      RawReply reply = std::move(q->reply);
      queue.erase(q);
      return reply;
    }
  }
  Reply reply;
  if (auto it = set_replies_.find(instruction); it != set_replies_.end()) {
    reply = it->second;
    if (instruction == kGenImg && !script_.empty()) script_.pop_front();  // the capture still happens
  } else {
    reply = simulate(instruction, params);
  }
  return RawReply{{ack(reply.code, reply.data)}, std::chrono::milliseconds(0)};
}

R503Simulator::Reply R503Simulator::simulate(std::uint8_t instruction, const Bytes& params) {
  switch (instruction) {
    case kGenImg: {
      std::optional<std::uint32_t> finger = resting_finger_;
      if (!script_.empty()) {
        // An empty script entry means no finger for this capture, even when one is resting on the
        // sensor.
        finger = script_.front();
        script_.pop_front();
      }
      // A failed capture leaves the previous image in place, so a later kImg2Tz can still use it.
      if (!finger) return {0x02, {}};
      image_ = finger;
      return {0x00, {}};
    }
    case kImg2Tz: {
      if (params.size() != 1 || params[0] < 1 || params[0] > 2) return {0x01, {}};
      if (!image_) return {0x15, {}};
      // The image is not used up: a single capture can fill both buffers.
      buffers_[params[0]] = image_;
      return {0x00, {}};
    }
    case kRegModel: {
      // Both buffers must be filled with the same finger: 7 and 7 merge, 7 and 8 do not. Nothing
      // is written on success, since equal buffers already hold the result.
      if (!buffers_[1] || !buffers_[2] || buffers_[1] != buffers_[2]) return {0x0A, {}};
      return {0x00, {}};
    }
    case kStore: {
      if (params.size() != 3) return {0x01, {}};
      const std::uint16_t slot = be16(params, 1);
      if (slot >= kSlots) return {0x0B, {}};
      // Any buffer number other than 2 is taken as buffer 1, here and in kSearch.
      if (!buffers_[params[0] == 2 ? 2 : 1]) return {0x01, {}};
      library_[slot] = *buffers_[params[0] == 2 ? 2 : 1];
      return {0x00, {}};
    }
    case kSearch: {
      if (params.size() != 5) return {0x01, {}};
      const auto& buffer = buffers_[params[0] == 2 ? 2 : 1];
      const std::uint16_t first = be16(params, 1);
      const std::uint16_t pages = be16(params, 3);
      if (buffer) {
        for (const auto& [slot, finger] : library_) {
          // The map is sorted, so the lowest matching slot wins. First 0 with 200 pages covers
          // slots 0 to 199, and the sum is computed as int, so it does not wrap at 16 bits. A hit
          // in slot 5 returns 00 05 00 64.
          if (slot >= first && slot < first + pages && finger == *buffer) {
            return {0x00, {static_cast<std::uint8_t>(slot >> 8), static_cast<std::uint8_t>(slot & 0xFF), 0x00, 0x64}};
          }
        }
      }
      return {0x09, {}};
    }
    case kDeleteChar: {
      if (params.size() != 4) return {0x01, {}};
      const std::uint16_t slot = be16(params, 0);
      const std::uint16_t n = be16(params, 2);
      if (slot >= kSlots) return {0x10, {}};
      for (std::uint32_t s = slot; s < static_cast<std::uint32_t>(slot) + n; ++s) {
        library_.erase(static_cast<std::uint16_t>(s));
      }
      return {0x00, {}};
    }
    case kEmpty:
      library_.clear();
      return {0x00, {}};
    case kTemplateNum: {
      const auto n = static_cast<std::uint16_t>(library_.size());
      return {0x00, {static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n & 0xFF)}};
    }
    case kAuraLed:
      if (params.size() != 4) return {0x01, {}};
      led_ = std::array<std::uint8_t, 4>{params[0], params[1], params[2], params[3]};
      return {0x00, {}};
    case kCheckSensor:
      return {0x00, {}};
    case kSoftRst:
      // Only the image and the buffers are lost; the library and the last LED setting survive the
      // reset.
      image_.reset();
      buffers_ = {};
      return {0x00, {}};
    default:
      return {0x01, {}};
  }
}

}  // namespace auth::fingerprint::testing
