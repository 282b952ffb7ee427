/*
 * Checks the sensor's single commands, the finger waits that repeat the capture command, and the
 * soft reset. Each command is wrapped as a function from port to text, so one loop can run them
 * all, feed them confirmation codes and compare both the text and the exact bytes sent. The waits
 * are checked by scripting what successive captures see and counting the 0x01 requests. Lower time
 * bounds prove that a wait ran its full length, upper bounds that it ended early.
 */
#include "auth/fingerprint/operations.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "fixtures.h"

namespace {

using namespace fp_test;
namespace fp = auth::fingerprint;
using Clock = std::chrono::steady_clock;

// Callers that pass a lambda must name T, as in outcome<bool>(...), because the compiler cannot
// deduce T through std::function from a lambda. Calls with a core::Status pick the overload below.
template <typename T>
std::string outcome(const core::Result<T>& r, std::function<std::string(const T&)> show) {
  return r.ok() ? show(r.value()) : r.error().plain();
}
std::string outcome(const core::Status& s) {
  return s.ok() ? "ok" : s.error().plain();
}

using Op = std::function<std::string(fp::SensorPort&)>;

// Fits commands that take nothing but the port; those with a slot or buffer number need their own
// lambda. The function pointer is captured by value, so the returned Op stays valid after this
// call.
Op status_op(core::Status (*f)(fp::SensorPort&)) {
  return [f](fp::SensorPort& p) { return outcome(f(p)); };
}

// The name doubles as the key into the reply table of the test, so it must match there letter for
// letter.
struct Operation {
  const char* name;
  Op run;
  Bytes packet;  // exactly what must appear on the line
};

std::vector<Operation> operations() {
  // The bytes that all packets here share, up to and including the high length byte. Each tail
  // below therefore starts with the low length byte, followed by the command, its parameters and
  // the two checksum bytes.
  const Bytes head{0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00};
  auto p = [&](std::initializer_list<std::uint8_t> tail) {
    Bytes b = head;
    b.insert(b.end(), tail);
    return b;
  };
  // The length counts command, parameters and checksum, and the checksum adds everything from the
  // identifier on: for check_sensor 0x01 + 0x00 + 0x03 + 0x36 = 0x3A. Slots go high byte first, so
  // 300 is sent as 0x01, 0x2C. The search packet carries 0x00C8, which is 200, the modulus that
  // slot_for_user applies.
  return {
      {"check_sensor", status_op(fp::check_sensor), p({0x03, 0x36, 0x00, 0x3A})},
      {"capture_image",
       [](fp::SensorPort& port) {
         // An empty sensor is a successful result holding false, not an error, so polling can
         // simply go on.
         return outcome<bool>(fp::capture_image(port), [](const bool& f) { return f ? "finger" : "no finger"; });
       },
       p({0x03, 0x01, 0x00, 0x05})},
      {"image_to_template 1", [](fp::SensorPort& port) { return outcome(fp::image_to_template(port, 1)); },
       p({0x04, 0x02, 0x01, 0x00, 0x08})},
      {"image_to_template 2", [](fp::SensorPort& port) { return outcome(fp::image_to_template(port, 2)); },
       p({0x04, 0x02, 0x02, 0x00, 0x09})},
      {"create_model", status_op(fp::create_model), p({0x03, 0x05, 0x00, 0x09})},
      {"store_template 300", [](fp::SensorPort& port) { return outcome(fp::store_template(port, 300)); },
       p({0x06, 0x06, 0x01, 0x01, 0x2C, 0x00, 0x3B})},
      {"store_template 5", [](fp::SensorPort& port) { return outcome(fp::store_template(port, 5)); },
       p({0x06, 0x06, 0x01, 0x00, 0x05, 0x00, 0x13})},
      {"delete_template 5", [](fp::SensorPort& port) { return outcome(fp::delete_template(port, 5)); },
       p({0x07, 0x0C, 0x00, 0x05, 0x00, 0x01, 0x00, 0x1A})},
      {"empty_library", status_op(fp::empty_library), p({0x03, 0x0D, 0x00, 0x11})},
      {"template_count",
       [](fp::SensorPort& port) {
         return outcome<std::uint16_t>(fp::template_count(port),
                                       [](const std::uint16_t& n) { return std::to_string(n) + " stored"; });
       },
       p({0x03, 0x1D, 0x00, 0x21})},
      {"search_library",
       [](fp::SensorPort& port) {
         return outcome<std::optional<std::uint16_t>>(
             fp::search_library(port), [](const std::optional<std::uint16_t>& s) {
               // No match is likewise a success with an empty optional; callers can tell an
               // unknown finger from a failed search.
               return s ? "slot " + std::to_string(*s) : std::string("not found");
             });
       },
       p({0x08, 0x04, 0x01, 0x00, 0x00, 0x00, 0xC8, 0x00, 0xD6})},
      {"led_off", status_op(fp::led_off), p({0x07, 0x35, 0x04, 0x00, 0x02, 0x00, 0x00, 0x43})},
      {"led_breathing", status_op(fp::led_breathing), p({0x07, 0x35, 0x01, 0x80, 0x03, 0x00, 0x00, 0xC1})},
      {"led_flash_red", status_op(fp::led_flash_red), p({0x07, 0x35, 0x02, 0x20, 0x01, 0x03, 0x00, 0x63})},
      {"led_steady_blue", status_op(fp::led_steady_blue), p({0x07, 0x35, 0x03, 0x00, 0x02, 0x00, 0x00, 0x42})},
  };
}

TEST(Operations, EachSendsItsExactPacketAndMapsEveryConfirmationCode) {
  struct Reply {
    std::uint8_t code;
    Bytes data;
    std::string expected;
  };
  // Code 0x00 alone is not enough for commands that return data: the count and the search need two
  // data bytes and otherwise fail with "0x00" in the text. The search reads its slot from the
  // first two, 0x00, 0x2A giving 42, and accepts a reply without the two bytes that follow.
  const std::map<std::string, std::vector<Reply>> replies = {
      {"check_sensor", {{0x00, {}, "ok"}, {0x29, {}, "Sensor abnormal"}, {0x05, {}, "Check sensor failed: 0x05"}}},
      {"capture_image",
       {{0x00, {}, "finger"},
        {0x02, {}, "no finger"},
        {0x03, {}, "Image capture failed"},
        {0x01, {}, "GenImg failed: 0x01"}}},
      {"image_to_template 1",
       {{0x00, {}, "ok"},
        {0x06, {}, "Image too messy"},
        {0x07, {}, "Image too small"},
        {0x15, {}, "Img2Tz failed: 0x15"}}},
      {"image_to_template 2", {{0x00, {}, "ok"}}},
      {"create_model",
       {{0x00, {}, "ok"}, {0x0A, {}, "Failed to combine templates"}, {0x01, {}, "RegModel failed: 0x01"}}},
      {"store_template 300", {{0x0B, {}, "Invalid slot ID"}}},
      {"store_template 5", {{0x00, {}, "ok"}, {0x18, {}, "Store failed: 0x18"}}},
      {"delete_template 5", {{0x00, {}, "ok"}, {0x10, {}, "Delete failed: 0x10"}}},
      {"empty_library", {{0x00, {}, "ok"}, {0x11, {}, "Empty library failed: 0x11"}}},
      {"template_count",
       {{0x00, {0x00, 0x00}, "0 stored"},
        {0x00, {0x01, 0x2C}, "300 stored"},
        {0x00, {}, "Template count failed: 0x00"},
        {0x01, {0x00, 0x03}, "Template count failed: 0x01"}}},
      {"search_library",
       {{0x00, {0x00, 0x2A, 0x00, 0x64}, "slot 42"},
        {0x00, {0x00, 0xC7}, "slot 199"},
        {0x09, {}, "not found"},
        {0x00, {}, "Search failed: 0x00"},
        {0x00, {0x07}, "Search failed: 0x00"},
        {0x17, {}, "Search failed: 0x17"}}},
      {"led_off", {{0x00, {}, "ok"}, {0x1F, {}, "LED control failed: 0x1F"}}},
      {"led_breathing", {{0x00, {}, "ok"}, {0x01, {}, "LED control failed: 0x01"}}},
      {"led_flash_red", {{0x00, {}, "ok"}, {0xFE, {}, "LED control failed: 0xFE"}}},
      {"led_steady_blue", {{0x00, {}, "ok"}, {0x02, {}, "LED control failed: 0x02"}}},
  };

  R503Simulator sim;
  fp::SensorPort port = open_fast(sim);
  for (const auto& op : operations()) {
    // at() throws for an operation without replies, so a new operation cannot go untested. The
    // reverse is not caught: a key here that no operation uses is never looked up.
    const auto& cases = replies.at(op.name);
    for (const auto& reply : cases) {
      SCOPED_TRACE(std::string(op.name) + " code " + std::to_string(reply.code));
      sim.clear_log();
      // Index 9 is the command byte, after the eight shared bytes and the low length byte. The
      // simulator's reply is queued under that command.
      sim.queue_reply(op.packet[9], reply.code, reply.data);
      EXPECT_EQ(op.run(port), reply.expected);
      EXPECT_EQ(sim.received(), std::vector<Bytes>{op.packet});
    }
  }
  EXPECT_TRUE(sim.problems().empty());
}

// Failures of the exchange itself keep their own text and gain no prefix such as "GenImg failed",
// which is kept for codes the sensor sent.
TEST(Operations, TransportErrorsPassThroughUnchanged) {
  R503Simulator sim;
  fp::SensorPort port = open_fast(sim);
  sim.set_silent(true);
  EXPECT_EQ(outcome(fp::led_off(port)), "No response (timeout)");
  sim.set_silent(false);
  sim.queue_raw(0x01, RawReply{{Bytes{0xEF, 0x01, 0xFF}}, 0ms});
  auto finger = fp::capture_image(port);
  ASSERT_FALSE(finger.ok());
  EXPECT_EQ(finger.error().plain(), "Incomplete response: 3 bytes: [EF, 01, FF]");
}

TEST(FingerWaits, WaitForFinger) {
  R503Simulator sim;
  fp::SensorPort port = open_fast(sim);
  const fp::FingerPoll poll{5ms, {}};

  // Two captures see nothing and the third sees finger 7, hence exactly three capture requests.
  sim.script_fingers({std::nullopt, std::nullopt, 7u});
  sim.clear_log();
  auto seen = fp::wait_for_finger(port, 2000ms, poll);
  ASSERT_TRUE(seen.ok());
  EXPECT_TRUE(*seen);
  EXPECT_EQ(sim.count(0x01), 3u);

  const auto start = Clock::now();
  // Running out of time is a success holding false here, whereas wait_for_finger_removal reports
  // it as an error.
  auto none = fp::wait_for_finger(port, 150ms, poll);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);
  EXPECT_GE(Clock::now() - start, 150ms);

  // Code 0x02, no finger, keeps the wait polling; code 0x03 ends it at once with an error, so the
  // count stops at 2 although the limit is far off.
  sim.queue_reply(0x01, 0x02);
  sim.queue_reply(0x01, 0x03);
  sim.clear_log();
  auto failed = fp::wait_for_finger(port, 2000ms, poll);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().plain(), "Image capture failed");
  EXPECT_EQ(sim.count(0x01), 2u);

  int asked = 0;
  // The second member of the poll settings is asked during the wait and stops it by returning
  // true, here when asked for the third time. Without the stop the wait would time out and still
  // be ok, failing the next check.
  auto stopped = fp::wait_for_finger(port, 2000ms, {5ms, [&] { return ++asked == 3; }});
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().plain(), fp::kWaitInterrupted);
}

TEST(FingerWaits, WaitForFingerRemoval) {
  R503Simulator sim;
  fp::SensorPort port = open_fast(sim);
  const fp::FingerPoll poll{5ms, {}};

  sim.place_finger(3);
  const auto start = Clock::now();
  EXPECT_EQ(outcome(fp::wait_for_finger_removal(port, 150ms, poll)), "Timeout waiting for finger removal");
  EXPECT_GE(Clock::now() - start, 150ms);

  // The finger is still there for two captures and gone at the third, so the wait needs three
  // requests.
  sim.script_fingers({3u, 3u, std::nullopt});
  sim.lift_finger();
  sim.clear_log();
  EXPECT_EQ(outcome(fp::wait_for_finger_removal(port, 2000ms, poll)), "ok");
  EXPECT_EQ(sim.count(0x01), 3u);

  // A capture that fails while the finger lifts counts as lifted.
  sim.place_finger(3);
  // Finger 3 stays on the sensor, so after these two replies further captures would still see it.
  // The wait can end in "ok" only by taking 0x03 as lifted, the same code that wait_for_finger
  // reports as an error.
  sim.queue_reply(0x01, 0x00);
  sim.queue_reply(0x01, 0x03);
  EXPECT_EQ(outcome(fp::wait_for_finger_removal(port, 2000ms, poll)), "ok");
  sim.lift_finger();
}

TEST(SoftReset, SilentSensorSucceedsAfterTheRestartWait) {
  R503Simulator sim;
  fp::SensorPort port = open_fast(sim);
  sim.set_silent(true);
  sim.clear_log();
  const auto start = Clock::now();
  EXPECT_EQ(outcome(fp::soft_reset(port.fd())), "ok");  // the real waits: 1.5 s and 200 ms
  const auto took = Clock::now() - start;
  // 1500 ms for the restart plus 200 ms of draining that nothing cuts short.
  EXPECT_GE(took, 1700ms);
  EXPECT_LT(took, 2300ms);
  EXPECT_EQ(sim.received(),
            (std::vector<Bytes>{{0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x03, 0x3D, 0x00, 0x41}}));
}

TEST(SoftReset, AnswerEndsTheDrainAndAFailedWriteIsReported) {
  R503Simulator sim;
  fp::SensorPort port = open_fast(sim);
  const auto start = Clock::now();
  // The second value limits the drain to 1000 ms. Finishing within 500 ms shows that the sensor's
  // answer ends the drain before that limit.
  EXPECT_EQ(outcome(fp::soft_reset(port.fd(), {10ms, 1000ms})), "ok");
  EXPECT_LT(Clock::now() - start, 500ms);

  fp::SensorPort read_only(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(outcome(fp::soft_reset(read_only.fd(), {1ms, 1ms})), "Write failed: Bad file descriptor (os error 9)");
}

}  // namespace
