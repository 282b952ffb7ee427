/*
 * Tests which SPI device path is chosen and how init_nfc_reader brings the reader up or gives up.
 * ModelDevices supplies openers that lead to a register model and a fake GPIO board, so a test
 * arranges the chip or board first, calls init_nfc_reader, and then looks at the returned pointer,
 * the captured log lines, the closed flag of the bus and the state of the reset pin. The last two
 * tests go through the real device opening instead and expect the system's own error text.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "auth/nfc/reader.h"
#include "core/logging.h"
#include "model_reader.h"
#include "support/temp_dir/temp_dir.h"

namespace {

using core::log::Level;

// Log target of the line that reports the outcome; the chip's own lines carry the longer target
// ending in ::nfc.
const std::string kAuth = "velko_time_terminal_client::auth";

// Values other than 0 and 1 fall back to 0: bus 3 with chip select 2 gives /dev/spidev0.0.
TEST(SpidevPath, OnlyBusOneAndChipSelectOneAreTakenAsGiven) {
  struct Case {
    std::uint8_t bus, cs;
    const char* path;
  } cases[] = {{0, 0, "/dev/spidev0.0"}, {1, 1, "/dev/spidev1.1"}, {1, 0, "/dev/spidev1.0"},
               {0, 1, "/dev/spidev0.1"}, {3, 2, "/dev/spidev0.0"}, {2, 0, "/dev/spidev0.0"}};
  // The casts to int matter for the failure text, since a std::uint8_t would be streamed as a
  // character.
  for (const auto& c : cases) EXPECT_EQ(auth::nfc::spidev_path(c.bus, c.cs), c.path) << int(c.bus) << int(c.cs);
}

// Devices leading to the register model, recording what was asked of them.
struct ModelDevices : nfc_testing::ModelReader {
  std::vector<std::pair<std::filesystem::path, hardware::SpiConfig>> spi_opened;
  bool gpio_fails = false;

  // The openers capture this, so the ModelDevices object has to outlive every call made through
  // the returned struct.
  auth::nfc::NfcDevices devices() {
    auth::nfc::NfcDevices d;
    d.open_spi = [this](const std::filesystem::path& path,
                        const hardware::SpiConfig& config) -> core::Result<std::unique_ptr<hardware::SpiBus>> {
      // Recorded before the bus is made, so the list shows the request exactly as it arrived.
      spi_opened.emplace_back(path, config);
      return mfrc522_model::bus_for(model, bus_closed);
    };
    d.open_gpio = [this]() -> core::Result<std::unique_ptr<hardware::GpioController>> {
      if (gpio_fails) return core::AppError::msg("No GPIO character device found in /dev");
      // The controller works on the model's board, which stays readable after the controller is
      // gone; that is how tests see whether a pin was handed back.
      return std::unique_ptr<hardware::GpioController>(std::make_unique<hardware::testing::FakeGpioController>(board));
    };
    d.sleep = sleeper();
    return d;
  }
};

// Bus 1 differs from the default settings, which lead to /dev/spidev0.0, so a test can tell that
// the configured values were really used.
config::Settings nfc_settings() {
  config::Settings s;
  s.auth.nfc_enabled = true;
  s.hardware.nfc_spi_bus = 1;
  s.hardware.nfc_spi_cs = 0;
  s.hardware.nfc_spi_speed = 500000;
  s.hardware.nfc_rst_pin = 22;
  return s;
}

// A null result alone would also fit a failed start, so the empty list and the empty log are what
// show that the switch is checked before a device is touched.
TEST(InitNfcReader, DisabledOpensNothingAndLogsNothing) {
  core::log::Capture capture;
  ModelDevices m;
  auto settings = nfc_settings();
  settings.auth.nfc_enabled = false;
  EXPECT_EQ(auth::nfc::init_nfc_reader(settings, m.devices()), nullptr);
  EXPECT_TRUE(m.spi_opened.empty());
  EXPECT_TRUE(capture.lines().empty());
}

TEST(InitNfcReader, OpensTheConfiguredDeviceAndPin) {
  core::log::Capture capture;
  ModelDevices m;
  // An unknown version only causes a warning and the reader still comes up; 0x00 and 0xFF are the
  // answers treated as no chip in the failure test below.
  m.model->set_version(0x12);
  auto reader = auth::nfc::init_nfc_reader(nfc_settings(), m.devices());
  ASSERT_NE(reader, nullptr);
  ASSERT_EQ(m.spi_opened.size(), 1u);
  EXPECT_EQ(m.spi_opened[0].first, "/dev/spidev1.0");
  EXPECT_EQ(m.spi_opened[0].second.mode, 0);
  EXPECT_EQ(m.spi_opened[0].second.bits_per_word, 8);
  EXPECT_EQ(m.spi_opened[0].second.speed_hz, 500000u);
  EXPECT_TRUE(m.board->is_taken(22));

  std::vector<std::string> lines;
  // Drops the leading field up to the first space, which cannot be compared with a fixed text. The
  // blank that remains before WARN and INFO is the padding of the level to five characters.
  for (const auto& line : capture.lines()) lines.push_back(line.substr(line.find(' ') + 1));
  EXPECT_EQ(lines,
            (std::vector<std::string>{" WARN velko_time_terminal_client::auth::nfc: Unknown MFRC522 version: 0x12\n",
                                      " INFO velko_time_terminal_client::auth::nfc: MFRC522 NFC reader initialized\n",
                                      " INFO velko_time_terminal_client::auth: NFC reader initialized\n"}));

  // The reader owns both the bus and the pin, so destroying it must release both.
  reader.reset();
  EXPECT_TRUE(m.bus_closed->load());
  EXPECT_FALSE(m.board->is_taken(22)) << "releasing the reader hands the reset pin back";
}

// Each case breaks a different step of the start and must end in a null reader, one error line
// with the cause, no success line and nothing left open.
TEST(InitNfcReader, FailuresAreLoggedOnceAndReleaseWhatWasOpened) {
  struct Case {
    std::string name;
    std::function<void(ModelDevices&)> arrange;
    std::string message;
  } cases[] = {
      {"not responding", [](ModelDevices& m) { m.model->set_version(0x00); }, "MFRC522 not responding (version: 0x00)"},
      {"not responding FF", [](ModelDevices& m) { m.model->set_version(0xFF); },
       "MFRC522 not responding (version: 0xFF)"},
      {"reset timeout", [](ModelDevices& m) { m.model->set_power_down_reads(-1); }, "MFRC522 reset timeout"},
      {"pin in use", [](ModelDevices& m) { m.board->take_elsewhere(22); }, "GPIO 22 is already in use"},
      {"no gpio", [](ModelDevices& m) { m.gpio_fails = true; }, "No GPIO character device found in /dev"},
  };
  for (const auto& c : cases) {
    core::log::Capture capture;
    ModelDevices m;
    c.arrange(m);
    // When the pin is in use elsewhere it must stay taken afterwards, so the last check compares
    // with this state instead of expecting a free pin.
    const bool pin_taken_before = m.board->is_taken(22);
    EXPECT_EQ(auth::nfc::init_nfc_reader(nfc_settings(), m.devices()), nullptr) << c.name;
    EXPECT_EQ(capture.messages(Level::error, kAuth),
              std::vector<std::string>{"Failed to initialize NFC reader: " + c.message})
        << c.name;
    EXPECT_TRUE(capture.messages(Level::info, kAuth).empty()) << c.name;
    EXPECT_TRUE(m.bus_closed->load()) << c.name;
    EXPECT_EQ(m.board->is_taken(22), pin_taken_before) << c.name;
  }
}

// The line names the device and gives the system's reason, for a device that is missing and for
// one that is there but no SPI device.
TEST(InitNfcReader, ADeviceThatCannotBeOpenedIsNamedWithTheSystemsReason) {
  const test_support::TempDir dir("nfc-reader");
  const std::filesystem::path missing = dir / "no-such-dir/spidev0.0";
  struct Case {
    std::filesystem::path device;
    std::string message;
  } cases[] = {
      {missing, "Cannot open " + missing.string() + ": No such file or directory (os error 2)"},
      {"/dev/null", "Cannot set SPI mode of /dev/null: Inappropriate ioctl for device (os error 25)"},
  };
  for (const auto& c : cases) {
    core::log::Capture capture;
    ModelDevices m;
    auto devices = m.devices();
    // Replaces the model's bus by the real opener and ignores the configured path in favour of the
    // case's device. /dev/null can be opened but refuses the SPI request, which reaches the second
    // error message.
    devices.open_spi = [&](const std::filesystem::path&, const hardware::SpiConfig& config) {
      return hardware::open_spidev(c.device, config);
    };
    EXPECT_EQ(auth::nfc::init_nfc_reader(nfc_settings(), devices), nullptr) << c.device;
    EXPECT_EQ(capture.messages(Level::error, kAuth),
              std::vector<std::string>{"Failed to initialize NFC reader: " + c.message});
    EXPECT_FALSE(m.board->is_taken(22)) << "the reset pin is never taken";
  }
}

TEST(InitNfcReader, TheRealDevicesFailCleanlyOnThisMachine) {
  // With a real device present the result would depend on the hardware, so the test only runs
  // where the default path does not exist.
  if (std::filesystem::exists("/dev/spidev0.0")) GTEST_SKIP() << "an SPI device exists here";
  core::log::Capture capture;
  config::Settings settings;
  settings.auth.nfc_enabled = true;
  EXPECT_EQ(auth::nfc::init_nfc_reader(settings), nullptr);
  EXPECT_EQ(capture.messages(Level::error, kAuth),
            std::vector<std::string>{
                "Failed to initialize NFC reader: Cannot open /dev/spidev0.0: No such file or directory (os error 2)"});
}

}  // namespace
