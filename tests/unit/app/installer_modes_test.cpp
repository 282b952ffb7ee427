// The two installer modes against the simulated sensor on a pseudo-terminal and a fake GPIO board.
#include "app/installer_modes.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>

#include "auth/fingerprint/packet.h"
#include "gpio_fake/fake_gpio.h"
#include "r503/simulator.h"

namespace {

using namespace std::chrono_literals;
using auth::fingerprint::testing::Bytes;
using auth::fingerprint::testing::R503Simulator;
using auth::fingerprint::testing::RawReply;
using std::chrono::milliseconds;
namespace ins = auth::fingerprint::instruction;

// A FILE* whose text the test can read back.
class MemoryStream {
 public:
  // data_ and size_ are declared before file_, so their initial values are set before
  // open_memstream receives their addresses and cannot overwrite what the stream stores there.
  MemoryStream() : file_(::open_memstream(&data_, &size_)) {}
  ~MemoryStream() {
    // Closing comes first because it still writes to the buffer and updates data_; the buffer then
    // belongs to the caller and has to be freed.
    std::fclose(file_);
    std::free(data_);
  }
  // A copy would close the stream and free the buffer a second time, and the stream would go on
  // updating the members of the first object.
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  std::FILE* file() const { return file_; }
  std::string text() {
    // data_ and size_ are up to date only after a flush. The text is everything written so far,
    // since reading does not empty the stream; a test with several runs therefore needs a stream
    // for each.
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

// Remembers the pull asked for on each pin, then hands out the fake board's lines.
class RecordingGpio final : public hardware::GpioController {
 public:
  explicit RecordingGpio(std::shared_ptr<hardware::testing::FakeGpioBoard> board) : fake_(std::move(board)) {}
  core::Result<std::unique_ptr<hardware::GpioInput>> input(std::uint8_t pin, hardware::Pull pull) override {
    // Noted before the fake board is asked, so a request that the board refuses is recorded too.
    pulls->emplace_back(pin, pull);
    return fake_.input(pin, pull);
  }
  core::Result<std::unique_ptr<hardware::GpioOutput>> output(std::uint8_t pin, hardware::Level initial) override {
    return fake_.output(pin, initial);
  }
  // Shared, because the controller is handed over to the code under test and may be gone by the
  // time the fixture looks at the list.
  std::shared_ptr<std::vector<std::pair<std::uint8_t, hardware::Pull>>> pulls =
      std::make_shared<std::vector<std::pair<std::uint8_t, hardware::Pull>>>();

 private:
  hardware::testing::FakeGpioController fake_;
};

// The count includes "." and ".." and the descriptor of the listing itself. These are the same at
// each call, so two counts can be compared although neither is the exact number of open files.
std::size_t open_descriptors() {
  std::size_t n = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++n;
    ::closedir(dir);
  }
  return n;
}

// The lines from the one starting with `first` up to (not including) the one starting with `end`.
std::string section(const std::string& text, const std::string& first, const std::string& end) {
  const auto from = text.find(first);
  // A missing section comes back as a text of its own, so the comparison in the test fails and
  // names what was not found.
  if (from == std::string::npos) return "<no " + first + ">";
  const auto to = text.find(end, from);
  // The end is searched from the start of the section, so an earlier occurrence does not count;
  // without an end the rest of the text is returned.
  return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// Arrival times of raw bytes vary from run to run.
std::string without_times(const std::string& text) {
  // For example, "+12 bytes at 7ms" becomes "+12 bytes at Nms".
  return std::regex_replace(text, std::regex("at [0-9]+ms"), "at Nms");
}

// Each test prepares the simulator, the settings and the fake board, then runs an installer mode
// with env(), whose callbacks report back into the members below. They hold a pointer to the
// fixture and read after_open_, gpio_error_ and board_ when called, so a test may change these
// between runs.
class Installer : public ::testing::Test {
 protected:
  void SetUp() override {
    hw_.fingerprint_uart = sim_.slave_path();
    hw_.fingerprint_baud = 57600;
  }

  // Simulated sensor, fake board, recorded waits, short device waits. `after_open` runs once the
  // port is open (and the opening's own probe answered), before the test's first step on it.
  app::InstallerEnvironment env() {
    app::InstallerEnvironment e;
    e.out = out_.file();
    e.err = err_.file();
    e.open_port = [this](const std::string& path, std::uint32_t baud) {
      opened_with_ = {path, baud};
      auth::fingerprint::PortTiming timing;
      timing.settle = 2ms;
      timing.reply_limit = 2000ms;  // ends with the answer; a late one must not reach the test's steps
      auto port = auth::fingerprint::open_sensor_port(path, baud, timing);
      // Not run when the opening failed, as there is no sensor to prepare then.
      if (port.ok() && after_open_) after_open_();
      return port;
    };
    e.open_gpio = [this]() -> core::Result<std::unique_ptr<hardware::GpioController>> {
      // Stands for a machine whose GPIO cannot be opened; the message ends up in the printed line
      // of step 1.
      if (gpio_error_) return core::AppError::msg(*gpio_error_);
      auto gpio = std::make_unique<RecordingGpio>(board_);
      // The list is kept before the controller is moved away, so the pulls can be checked after
      // the run.
      pulls_ = gpio->pulls;
      return std::unique_ptr<hardware::GpioController>(std::move(gpio));
    };
    // The waits are only noted and not slept, so a run that asks for seven seconds in all takes
    // none of them.
    e.wait = [this](milliseconds d) { waits_.push_back(d); };
    e.soft_reset = {2ms, 10ms};
    e.raw_read_limit = 300ms;  // room for a loaded machine; the silent cases wait it out
    return e;
  }

  // The sensor test prints failed steps to its normal output too, so the error stream must stay
  // empty whatever happened. The result is everything printed through out_ so far.
  std::string run_test() {
    app::test_fingerprint_sensor(hw_, env());
    EXPECT_EQ(err_.text(), "");
    return out_.text();
  }

  R503Simulator sim_;
  config::HardwareSettings hw_;
  MemoryStream out_;
  MemoryStream err_;
  // Replies queued before the opening could be used up by the opening's own probe; a test that
  // scripts the check instruction does it here.
  std::function<void()> after_open_;
  std::optional<std::string> gpio_error_;
  // Shared with each controller made by env(); replacing the pointer gives the next run a board
  // without history.
  std::shared_ptr<hardware::testing::FakeGpioBoard> board_ = std::make_shared<hardware::testing::FakeGpioBoard>();
  std::shared_ptr<std::vector<std::pair<std::uint8_t, hardware::Pull>>> pulls_;
  std::vector<milliseconds> waits_;
  std::optional<std::pair<std::string, std::uint32_t>> opened_with_;
};

const std::string kCheckLines =
    "   Check:\n"
    "   - Is the sensor connected?\n"
    "   - Are TX/RX wires correct? (Sensor TX \u2192 Pi RX, Sensor RX \u2192 Pi TX)\n"
    "   - Is serial enabled? (raspi-config)\n";

// Printed after the last step whether or not the steps succeeded. A run that cannot open the port
// ends before it.
const std::string kClosing =
    "\n========================================\n"
    "Test complete!\n\n"
    "If all tests passed, the fingerprint sensor is working correctly.\n"
    "If tests failed, check wiring and power connections.\n";

TEST_F(Installer, WholeTestAgainstAWorkingSensor) {
  sim_.set_template(0, 11);
  // The slots have gaps between them, so the printed 3 has to be a count and not the highest slot
  // in use.
  sim_.set_template(5, 12);
  sim_.set_template(199, 13);
  sim_.place_finger(7);
  // The queued code answers the first capture alone. The next three follow the script, giving
  // nothing, finger 7 and nothing, and the fifth falls back to the finger placed above.
  sim_.queue_reply(ins::kGenImg, 0x03);                  // attempt 1
  sim_.script_fingers({std::nullopt, 7, std::nullopt});  // attempts 2 to 4; 5 sees the resting finger
  hw_.fingerprint_wakeup_pin = 17;
  board_->set_input(17, hardware::Level::low);
  // Taken before the run, so a port or directory left open by it shows as a higher count at the
  // end.
  const std::size_t descriptors = open_descriptors();

  const std::string out = run_test();

  EXPECT_EQ(without_times(out),
            "Configuration:\n"
            "  UART path: " +
                sim_.slave_path() +
                "\n"
                "  Baud rate: 57600\n"
                "  WAKEUP pin: Some(17)\n"
                "\n"
                "1. Testing WAKEUP pin (GPIO17)... LOW (finger present?)\n"
                "   Note: WAKEUP should be LOW when finger touches sensor\n"
                "\n"
                "2. Opening R503 sensor... OK\n"
                "\n"
                "3. Raw communication test (blocking mode)...\n"
                "   Sending: [EF, 01, FF, FF, FF, FF, 01, 00, 03, 36, 00, 3A]... OK\n"
                "   Reading response (blocking, VMIN=1, VTIME=5)...\n"
                "   Read 1: +12 bytes at Nms: [EF, 01, FF, FF, FF, FF, 07, 00, 03, 00, 00, 0A]\n"
                "\n"
                "   Total: 12 bytes: [EF, 01, FF, FF, FF, FF, 07, 00, 03, 00, 00, 0A]\n"
                "   Valid R503 header at offset 0!\n"
                "   Packet type: 0x07\n"
                "   Confirmation code: 0x00\n"
                "\n"
                "4. Soft reset... OK\n"
                "\n"
                "5. Check sensor... OK - Sensor hardware is working!\n"
                "\n"
                "5. Testing finger detection (5 attempts)...\n"
                "   Place your finger on the sensor...\n"
                "   Attempt 1/5: Error: Image capture failed\n"
                "   Attempt 2/5: No finger\n"
                "   Attempt 3/5: FINGER DETECTED!\n"
                "   Attempt 4/5: No finger\n"
                "   Attempt 5/5: FINGER DETECTED!\n"
                "\n"
                "6. Testing LED (blue breathing)... OK - LED should be breathing blue\n"
                "7. Getting stored template count... 3 templates stored\n" +
                kClosing);

  // The step numbers, in the order printed.
  std::vector<int> numbers;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // The indented lines begin with a space and are skipped. For a line of one character line[1]
    // is the terminating zero, so the test stays within the string.
    if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])) && line[1] == '.')
      numbers.push_back(line[0] - '0');
  }
  // Two headings carry the number 5, the sensor check and the finger detection; installers see it
  // that way, so the list holds it twice.
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4, 5, 5, 6, 7}));

  // On the line: the opening's probe, the raw probe, reset, check, five captures, LED on and off,
  // template count; every packet well formed.
  EXPECT_EQ(sim_.instructions(),
            (std::vector<std::uint8_t>{ins::kCheckSensor, ins::kCheckSensor, ins::kSoftRst, ins::kCheckSensor,
                                       ins::kGenImg, ins::kGenImg, ins::kGenImg, ins::kGenImg, ins::kGenImg,
                                       ins::kAuraLedConfig, ins::kAuraLedConfig, ins::kTemplateNum}));
  EXPECT_EQ(sim_.problems(), std::vector<std::string>{});
  std::vector<Bytes> led_params;
  for (const auto& p : sim_.received()) {
    // A packet has two header bytes, four of address, one of type and two of length, which puts
    // the instruction at index 9. The parameters run from index 10 to the two checksum bytes. In
    // the raw probe printed above, index 9 is 36 and the checksum is 00 3A.
    if (p[9] == ins::kAuraLedConfig) led_params.emplace_back(p.begin() + 10, p.end() - 2);
  }
  EXPECT_EQ(led_params, (std::vector<Bytes>{{0x01, 0x80, 0x03, 0x00}, {0x04, 0x00, 0x02, 0x00}}));
  EXPECT_EQ(sim_.template_count(), 3u);  // the test changes nothing stored

  // A second after every attempt, two seconds of LED; the pin read through a pull-up and released;
  // the port closed.
  EXPECT_EQ(waits_, (std::vector<milliseconds>{1s, 1s, 1s, 1s, 1s, 2s}));
  // Stays null when the GPIO was never opened, so this has to hold before the list is read.
  ASSERT_TRUE(pulls_);
  EXPECT_EQ(*pulls_, (std::vector<std::pair<std::uint8_t, hardware::Pull>>{{17, hardware::Pull::up}}));
  EXPECT_FALSE(board_->is_taken(17));
  EXPECT_EQ(open_descriptors(), descriptors);
  EXPECT_EQ(opened_with_, (std::pair<std::string, std::uint32_t>{sim_.slave_path(), 57600}));
}

TEST_F(Installer, WrongDevicePathEndsAfterTheCheckLines) {
  hw_.fingerprint_uart = "/nonexistent/ttyX";
  // Differs from the rate set by the fixture, so the printed line must come from the settings.
  hw_.fingerprint_baud = 115200;
  const std::string out = run_test();
  EXPECT_EQ(
      out,
      "Configuration:\n"
      "  UART path: /nonexistent/ttyX\n"
      "  Baud rate: 115200\n"
      "  WAKEUP pin: None\n"
      "\n"
      "1. WAKEUP pin: Not configured (using polling mode)\n"
      "\n"
      "2. Opening R503 sensor... FAILED: Failed to open /nonexistent/ttyX: No such file or directory (os error 2)\n"
      "\n" +
          kCheckLines);
  EXPECT_TRUE(waits_.empty());
  EXPECT_TRUE(sim_.received().empty());
}

// Only step 3 is compared word for word. Each case replaces the sensor's answer to the raw probe
// and leaves the later exchanges alone, which shows that odd bytes on the line do not disturb the
// following steps.
TEST_F(Installer, RawCommunicationShowsWhatArrives) {
  const Bytes ok = R503Simulator::ack(0x00);  // EF 01 FF FF FF FF 07 00 03 00 00 0A
  struct Case {
    const char* name;
    // The pieces the simulator sends and the pause between them; no pieces means silence.
    RawReply reply;
    std::string expected;
  };
  const std::string head =
      "3. Raw communication test (blocking mode)...\n"
      "   Sending: [EF, 01, FF, FF, FF, FF, 01, 00, 03, 36, 00, 3A]... OK\n"
      "   Reading response (blocking, VMIN=1, VTIME=5)...\n";
  const std::string ok_list = "[EF, 01, FF, FF, FF, FF, 07, 00, 03, 00, 00, 0A]";
  // Reading ends without another attempt once 12 bytes or more have arrived; with fewer, it reads
  // again until a timeout. The type is printed only if the byte 6 after the header's start
  // arrived, and the code only if the byte 9 after it did, so 7 bytes show a type and no code.
  // Four bytes count as the tail of a packet when the second is zero, as in 03 00 00 0A, but not
  // in 12 34 56 78.
  const Case cases[] = {
      {"silent", RawReply{{}, 0ms},
       head + "   Read 1: timeout (no data)\n   No response (sensor may not be connected)\n\n"},
      {"last four bytes only", RawReply{{Bytes(ok.end() - 4, ok.end())}, 0ms},
       head + "   Read 1: +4 bytes at Nms: [03, 00, 00, 0A]\n"
              "   Read 2: timeout (no more data)\n"
              "\n"
              "   Total: 4 bytes: [03, 00, 00, 0A]\n"
              "   WARNING: No valid R503 header (EF 01) found in response\n"
              "   This looks like the last 4 bytes of a response packet!\n"
              "   Possible causes:\n"
              "   - Bluetooth interference on /dev/ttyAMA0\n"
              "   - Try adding 'dtoverlay=disable-bt' to /boot/firmware/config.txt\n"
              "   - Or use /dev/ttyS0 (mini UART) instead\n\n"},
      {"four bytes, second not zero", RawReply{{{0x12, 0x34, 0x56, 0x78}}, 0ms},
       head + "   Read 1: +4 bytes at Nms: [12, 34, 56, 78]\n"
              "   Read 2: timeout (no more data)\n"
              "\n"
              "   Total: 4 bytes: [12, 34, 56, 78]\n"
              "   WARNING: No valid R503 header (EF 01) found in response\n\n"},
      {"split in two", RawReply{{Bytes(ok.begin(), ok.begin() + 5), Bytes(ok.begin() + 5, ok.end())}, 60ms},
       head +
           "   Read 1: +5 bytes at Nms: [EF, 01, FF, FF, FF]\n"
           "   Read 2: +7 bytes at Nms: [FF, 07, 00, 03, 00, 00, 0A]\n"
           "\n"
           "   Total: 12 bytes: " +
           ok_list +
           "\n"
           "   Valid R503 header at offset 0!\n"
           "   Packet type: 0x07\n"
           "   Confirmation code: 0x00\n\n"},
      {"noise before the header",
       RawReply{{[&] {
                  // The stray EF directly before the real one checks that both header bytes are
                  // compared: offset 1 holds EF EF, and the match is at offset 2. The type is then
                  // found at index 8 and the code at index 11.
                  Bytes b{0x00, 0xEF};
                  b.insert(b.end(), ok.begin(), ok.end());
                  return b;
                }()},
                0ms},
       head + "   Read 1: +14 bytes at Nms: [00, EF, " + ok_list.substr(1) +
           "\n"
           "\n"
           "   Total: 14 bytes: [00, EF, " +
           ok_list.substr(1) +
           "\n"
           "   Valid R503 header at offset 2!\n"
           "   Packet type: 0x07\n"
           "   Confirmation code: 0x00\n\n"},
      {"header without type or code", RawReply{{{0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x07}}, 0ms},
       head + "   Read 1: +7 bytes at Nms: [EF, 01, FF, FF, FF, FF, 07]\n"
              "   Read 2: timeout (no more data)\n"
              "\n"
              "   Total: 7 bytes: [EF, 01, FF, FF, FF, FF, 07]\n"
              "   Valid R503 header at offset 0!\n"
              "   Packet type: 0x07\n\n"},
      {"one byte", RawReply{{{0xEF}}, 0ms},
       head + "   Read 1: +1 bytes at Nms: [EF]\n"
              "   Read 2: timeout (no more data)\n"
              "\n"
              "   Total: 1 bytes: [EF]\n"
              "   WARNING: No valid R503 header (EF 01) found in response\n\n"},
  };
  for (const auto& c : cases) {
    // out_ would keep the text of the earlier cases, and section() would find the first of them
    // again.
    MemoryStream out;
    sim_.clear_log();
    // The opening sends the same instruction as the raw probe. Queued any earlier, the prepared
    // reply would go to the opening and step 3 would see an ordinary answer.
    after_open_ = [&] { sim_.queue_raw(ins::kCheckSensor, c.reply); };
    auto e = env();
    e.out = out.file();
    app::test_fingerprint_sensor(hw_, e);
    const std::string text = out.text();
    EXPECT_EQ(without_times(section(text, "3. Raw", "4. Soft reset")), c.expected) << c.name;
    // The later steps still run and the sensor still answers them.
    EXPECT_NE(text.find("5. Check sensor... OK - Sensor hardware is working!\n"), std::string::npos) << c.name;
    EXPECT_NE(text.find(kClosing), std::string::npos) << c.name;
  }
}

// Each case spoils one step, or leaves an empty sensor as it is, and looks for the line of that
// step. The closing text, the number of waits and the second LED command show that the run still
// went to its end.
TEST_F(Installer, FailedStepsArePrintedAndTheTestGoesOn) {
  struct Case {
    const char* name;
    std::function<void(R503Simulator&)> setup;  // after the port is open
    std::vector<std::string> lines;             // each must appear
  };
  const Case cases[] = {
      {"sensor abnormal",
       [](R503Simulator& s) {
         // Replies are used in the order queued: the first goes to step 3, so that the abnormal
         // code reaches the sensor check in step 5.
         s.queue_reply(ins::kCheckSensor, 0x00);  // the raw probe
         s.queue_reply(ins::kCheckSensor, 0x29);
       },
       {"5. Check sensor... FAILED: Sensor abnormal\n   The sensor may have a hardware problem or wiring issue.\n\n"}},
      {"LED refused",
       [](R503Simulator& s) { s.set_reply(ins::kAuraLedConfig, 0x01); },
       {"6. Testing LED (blue breathing)... FAILED: LED control failed: 0x01\n"}},
      {"LED silent",
       [](R503Simulator& s) {
         // A single silence is queued, so it meets the command that switches the LED on; the one
         // that switches it off is answered as usual.
         s.queue_raw(ins::kAuraLedConfig, RawReply{{}, 0ms});
       },
       {"6. Testing LED (blue breathing)... FAILED: No response (timeout)\n"}},
      {"no templates", [](R503Simulator&) {}, {"7. Getting stored template count... 0 templates stored\n"}},
      {"300 templates",
       [](R503Simulator& s) {
         // The count is two bytes, high byte first: 0x01 * 256 + 0x2C = 256 + 44 = 300. A single
         // byte is reported as a failure even though the code is 0x00, as a later case shows.
         s.set_reply(ins::kTemplateNum, 0x00, {0x01, 0x2C});
       },
       {"7. Getting stored template count... 300 templates stored\n"}},
      {"count refused",
       [](R503Simulator& s) { s.set_reply(ins::kTemplateNum, 0x01); },
       {"7. Getting stored template count... FAILED: Template count failed: 0x01\n"}},
      {"count too short",
       [](R503Simulator& s) { s.set_reply(ins::kTemplateNum, 0x00, {0x05}); },
       {"7. Getting stored template count... FAILED: Template count failed: 0x00\n"}},
      {"no finger anywhere",
       [](R503Simulator&) {},
       {"   Attempt 1/5: No finger\n   Attempt 2/5: No finger\n   Attempt 3/5: No finger\n"
        "   Attempt 4/5: No finger\n   Attempt 5/5: No finger\n"}},
  };
  for (const auto& c : cases) {
    // A new simulator for each case, since a reply set for one would otherwise still apply in the
    // next. It has a path of its own, which the settings must follow.
    R503Simulator sim;
    hw_.fingerprint_uart = sim.slave_path();
    MemoryStream out;
    after_open_ = [&] { c.setup(sim); };
    auto e = env();
    e.out = out.file();
    // env() appends to the fixture's list, so the waits of the previous case have to go.
    waits_.clear();
    app::test_fingerprint_sensor(hw_, e);
    const std::string text = out.text();
    for (const auto& line : c.lines) EXPECT_NE(text.find(line), std::string::npos) << c.name << "\n" << text;
    EXPECT_NE(text.find(kClosing), std::string::npos) << c.name;
    // Five after the attempts and one for the LED, which is kept even when the LED command failed.
    EXPECT_EQ(waits_.size(), 6u) << c.name;
    // The LED is switched off even after a refused or unanswered LED command.
    EXPECT_EQ(sim.count(ins::kAuraLedConfig), 2u) << c.name;
  }
}

TEST_F(Installer, WakeUpPin) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::string expected;  // step 1 alone
  };
  hw_.fingerprint_wakeup_pin = 4;
  // Step 1 can fail in three places, each with its own wording: opening the GPIO, claiming the pin
  // and reading it. A pin that no setup touched reads HIGH on the fake board.
  const Case cases[] = {
      {"high", [] {},
       "1. Testing WAKEUP pin (GPIO4)... HIGH (no finger)\n   Note: WAKEUP should be LOW when finger touches sensor\n"},
      {"low", [&] { board_->set_input(4, hardware::Level::low); },
       "1. Testing WAKEUP pin (GPIO4)... LOW (finger present?)\n   Note: WAKEUP should be LOW when finger touches "
       "sensor\n"},
      {"no GPIO access", [&] { gpio_error_ = "No GPIO character device found in /dev"; },
       "1. Testing WAKEUP pin (GPIO4)... FAILED - cannot init GPIO: No GPIO character device found in /dev\n"},
      {"pin in use", [&] { board_->take_elsewhere(4); },
       "1. Testing WAKEUP pin (GPIO4)... FAILED - cannot get GPIO4: GPIO 4 is already in use\n"},
      {"read fails", [&] { board_->fail_reads(4, true); },
       "1. Testing WAKEUP pin (GPIO4)... FAILED - cannot read GPIO4: Cannot read GPIO 4\n"},
  };
  for (const auto& c : cases) {
    // A pin taken or made unreadable stays so on its board, so each case gets a new one. The
    // setups reach it through board_ and must run after this line.
    board_ = std::make_shared<hardware::testing::FakeGpioBoard>();
    // Otherwise the cases after "no GPIO access" would stop at the same error and never reach
    // their pin.
    gpio_error_.reset();
    c.setup();
    MemoryStream out;
    auto e = env();
    e.out = out.file();
    app::test_fingerprint_sensor(hw_, e);
    const std::string text = out.text();
    EXPECT_NE(text.find("  WAKEUP pin: Some(4)\n"), std::string::npos) << c.name;
    // The end marker includes the line break before "2.", so the blank line between the steps is
    // cut and the section ends with a single line break.
    EXPECT_EQ(section(text, "1. ", "\n2. Opening"), c.expected) << c.name;
    // The sensor is tested whatever the pin did.
    EXPECT_NE(text.find("2. Opening R503 sensor... OK\n"), std::string::npos) << c.name;
  }
  // The real GPIO access, which on a machine without a GPIO chip is not available.
  if (auto chip = hardware::testing::host_gpio_chip()) GTEST_SKIP() << "the table ran; " << *chip << " exists here";
  MemoryStream out;
  auto e = env();
  e.out = out.file();
  // Without a callback the real GPIO is opened. The check for a chip above keeps this from
  // touching the pins of a real board.
  e.open_gpio = nullptr;
  // Ends the run at step 2, as only step 1 matters here.
  hw_.fingerprint_uart = "/nonexistent";
  app::test_fingerprint_sensor(hw_, e);
  EXPECT_EQ(section(out.text(), "1. ", "\n2. Opening"),
            "1. Testing WAKEUP pin (GPIO4)... FAILED - cannot init GPIO: No GPIO character device found in /dev\n");
}

TEST_F(Installer, ClearFingerprints) {
  sim_.set_template(3, 30);
  sim_.set_template(150, 31);
  // The result is the exit status: 0 after success, 1 after a failure.
  EXPECT_EQ(app::clear_fingerprints(hw_, env()), 0);
  EXPECT_EQ(out_.text(), "All fingerprints cleared successfully!\n");
  EXPECT_EQ(err_.text(), "");
  EXPECT_EQ(sim_.template_count(), 0u);
  EXPECT_EQ(sim_.count(ins::kEmpty), 1u);
}

// Unlike the sensor test, this mode reports failures on the error stream and leaves the normal
// output empty. A sensor that refuses and a port that cannot be opened have different messages but
// the same status 1.
TEST_F(Installer, ClearFingerprintsFailures) {
  {
    MemoryStream out, err;
    auto e = env();
    e.out = out.file();
    e.err = err.file();
    sim_.set_template(3, 30);
    sim_.set_reply(ins::kEmpty, 0x11);
    EXPECT_EQ(app::clear_fingerprints(hw_, e), 1);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(err.text(), "Error clearing fingerprints: Empty library failed: 0x11\n");
    EXPECT_EQ(sim_.template_count(), 1u);
  }
  {
    MemoryStream out, err;
    auto e = env();
    e.out = out.file();
    e.err = err.file();
    e.open_port = nullptr;  // the real opening
    hw_.fingerprint_uart = "/nonexistent/ttyX";
    EXPECT_EQ(app::clear_fingerprints(hw_, e), 1);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(err.text(),
              "Error initializing fingerprint reader: Failed to open /nonexistent/ttyX: No such file or directory (os "
              "error 2)\n");
  }
}

}  // namespace
