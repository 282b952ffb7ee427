#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_server/fake_server.h"

namespace fake_server {

struct SampleMethod {
  std::int64_t id = 0;
  std::string type;        // "nfc", "pin", "fingerprint"
  std::string identifier;  // card UID, PIN digest (SHA-256, lower-case hex) or sensor slot
  std::optional<std::string> terminal_id;
  std::optional<std::string> name;
};

struct SampleEmployee {
  std::int64_t id = 0;
  std::string name;
  std::string status;  // "running", "paused", "stopped"
  std::vector<SampleMethod> methods;
};

// SHA-256 of the PIN as 64 lower-case hex digits, the form in which the terminal sends PINs.
std::string pin_digest(std::string_view pin);

// A small company that speaks the terminal's whole protocol: identification, the four time
// actions with their state rules, the status check, the sync and both enrolments. Requests without
// the right bearer key get 401. Thread-safe.
class SampleCompany {
 public:
  explicit SampleCompany(std::string api_key, std::vector<SampleEmployee> employees = default_employees());

  // Anna Becker (PIN 1234, card 04A1B2C3), Jonas Weber (2345, 04D5E6F7A1B2C3, running),
  // Lena Hoffmann (3456, 0A0B0C0D, paused), Murat Yilmaz (4567, no card), Sofia Rossi
  // (5678, 11223344).
  static std::vector<SampleEmployee> default_employees();

  Reply handle(const RecordedRequest& request);
  Handler handler();

  std::vector<SampleEmployee> employees() const;

 private:
  SampleEmployee* find_employee(std::int64_t id);

  const std::string api_key_;
  mutable std::mutex mutex_;
  std::vector<SampleEmployee> employees_;
  std::int64_t next_method_id_ = 1000;
};

}  // namespace fake_server
