/*
 * Answers terminal requests from an in-memory list of employees, so a test sees the effect of
 * earlier requests in later ones. A request passes the key check, the path prefix check and then,
 * under one lock, the branch for its endpoint. GET branches only read, while POST branches first
 * need a JSON object as body and may change an employee's status or methods. Replies are built as
 * JSON values and dumped to text, and errors come back as ordinary replies with a 4xx status.
 */
#include "support/fake_server/sample_company.h"

#include <openssl/evp.h>

#include <chrono>
#include <ctime>

#include <nlohmann/json.hpp>

namespace fake_server {
namespace {

using nlohmann::json;

constexpr std::string_view kPrefix = "/api/time-terminal/";

Reply message(int status, const std::string& text) {
  return Reply::json(status, json{{"message", text}}.dump());
}

// Nests the text under "data" beside a false "success" flag, unlike message(), which puts it at
// the top level.
Reply bad_request(const std::string& text) {
  return Reply::json(400, json{{"success", false}, {"data", {{"message", text}}}}.dump());
}

// Yields UTC in whole seconds. The text needs 20 characters plus the terminator, which fits the
// buffer. gmtime_r fills a local struct, so concurrent calls share no static result.
std::string now_rfc3339() {
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::optional<json> parse_body(const std::string& body) {
  // With exceptions switched off, malformed text gives a discarded value instead of a throw.
  // Arrays and scalars are refused too, because the callers look up fields by key and value()
  // throws on anything but an object.
  json value = json::parse(body, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

// Returns the raw text after the first matching key, without percent-decoding. For
// "/status?a=1&user_id=3" and key "user_id" it skips "a=1" and returns "3". A missing key and an
// empty value both give an empty string.
std::string query_value(const std::string& target, const std::string& key) {
  const auto start = target.find('?');
  if (start == std::string::npos) return {};
  std::size_t pos = start + 1;
  while (pos <= target.size()) {
    // The last pair has no '&' after it, so npos is cut to the target's size. The next pos then
    // lies past the end and stops the loop.
    const std::size_t end = std::min(target.find('&', pos), target.size());
    const std::string pair = target.substr(pos, end - pos);
    if (pair.rfind(key + "=", 0) == 0) return pair.substr(key.size() + 1);
    pos = end + 1;
  }
  return {};
}

}  // namespace

std::string pin_digest(std::string_view pin) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(pin.data(), pin.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first, so the byte 0xAF becomes "af". SHA-256 gives 32 bytes and thus 64 digits.
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0F]);
  }
  return out;
}

// The ids of methods follow the employee: 101 and 102 belong to employee 1, 201 and 202 to
// employee 2. All stay below 1000, where the ids of new enrolments begin.
std::vector<SampleEmployee> SampleCompany::default_employees() {
  const auto pin = [](std::int64_t id, const char* digits) {
    return SampleMethod{id, "pin", pin_digest(digits), std::nullopt, "PIN"};
  };
  const auto card = [](std::int64_t id, const char* uid) {
    return SampleMethod{id, "nfc", uid, std::nullopt, "Karte"};
  };
  return {
      {1, "Anna Becker", "stopped", {pin(101, "1234"), card(102, "04A1B2C3")}},
      {2, "Jonas Weber", "running", {pin(201, "2345"), card(202, "04D5E6F7A1B2C3")}},
      {3, "Lena Hoffmann", "paused", {pin(301, "3456"), card(302, "0A0B0C0D")}},
      {4, "Murat Yilmaz", "stopped", {pin(401, "4567")}},
      {5, "Sofia Rossi", "stopped", {pin(501, "5678"), card(502, "11223344")}},
  };
}

SampleCompany::SampleCompany(std::string api_key, std::vector<SampleEmployee> employees)
    : api_key_(std::move(api_key)), employees_(std::move(employees)) {}

Handler SampleCompany::handler() {
  // The handler keeps a plain pointer to this object, so the company must outlive whatever stores
  // the handler.
  return [this](const RecordedRequest& request) { return handle(request); };
}

std::vector<SampleEmployee> SampleCompany::employees() const {
  std::lock_guard lock(mutex_);
  return employees_;
}

// Takes no lock: the caller must already hold mutex_, which is not recursive. The pointer refers
// into employees_ and is valid only while the lock is held and that vector is not resized.
SampleEmployee* SampleCompany::find_employee(std::int64_t id) {
  for (auto& employee : employees_) {
    if (employee.id == id) return &employee;
  }
  return nullptr;
}

Reply SampleCompany::handle(const RecordedRequest& request) {
  // A missing header is an empty optional, which compares unequal to the expected string and so
  // gets 401 as well. Checking the key first means that an unknown path also answers 401 without
  // it.
  if (request.header("authorization") != "Bearer " + api_key_) return message(401, "Unauthorized");
  if (request.path.rfind(kPrefix, 0) != 0) return message(404, "Not found");
  const std::string endpoint = request.path.substr(kPrefix.size());
  const std::string terminal = request.header("x-terminal-id").value_or("");

  // Held until the reply is built, so checking a state or a duplicate and then changing it is one
  // step for concurrent requests.
  std::lock_guard lock(mutex_);
  if (request.method == "GET" && endpoint == "status") {
    const std::string id_text = query_value(request.target, "user_id");
    // atoll turns text without leading digits into 0, an id that no default employee has, so such
    // a query ends in 404.
    const SampleEmployee* employee = id_text.empty() ? nullptr : find_employee(std::atoll(id_text.c_str()));
    if (employee == nullptr) return message(404, "Mitarbeiter nicht gefunden");
    return Reply::json(200, json{{"data", {{"user_id", employee->id}, {"status", employee->status}}}}.dump());
  }

  if (request.method == "GET" && endpoint == "sync") {
    json users = json::array();
    for (const auto& employee : employees_) {
      json methods = json::array();
      for (const auto& method : employee.methods) {
        json entry{{"id", method.id}, {"type", method.type}, {"identifier", method.identifier}};
        if (method.name) entry["name"] = *method.name;
        methods.push_back(entry);
      }
      users.push_back(
          {{"id", employee.id}, {"name", employee.name}, {"status", employee.status}, {"auth_methods", methods}});
    }
    return Reply::json(200, json{{"success", true}, {"data", {{"users", users}, {"synced_at", now_rfc3339()}}}}.dump());
  }

  if (request.method != "POST") return message(404, "Not found");
  const std::optional<json> body = parse_body(request.body);
  if (!body) return message(422, "Ungültiger Inhalt");

  if (endpoint == "identify") {
    // A missing field reads as an empty string, which matches none of the default methods.
    const std::string type = body->value("type", "");
    const std::string identifier = body->value("identifier", "");
    for (const auto& employee : employees_) {
      for (const auto& method : employee.methods) {
        if (method.type != type || method.identifier != identifier) continue;
        // A sensor slot is unique only within one terminal, so the same slot number may belong to
        // different people on two terminals. A method without a terminal never matches here.
        if (type == "fingerprint" && method.terminal_id != body->value("terminal_id", "")) continue;
        return Reply::json(200, json{{"success", true},
                                     {"data",
                                      {{"user", {{"id", employee.id}, {"name", employee.name}}},
                                       {"status", employee.status},
                                       {"work_time", nullptr}}}}
                                    .dump());
      }
    }
    return message(404, "Mitarbeiter nicht gefunden");
  }

  const auto user_id = body->find("user_id");
  // Checked before the endpoint is known, so an unknown POST endpoint gives 422 without an integer
  // user_id and 404 with one. An unknown employee leaves a null pointer, which each branch below
  // tests before use.
  if (user_id == body->end() || !user_id->is_number_integer()) return message(422, "user_id fehlt");
  SampleEmployee* employee = find_employee(user_id->get<std::int64_t>());

  if (endpoint == "start" || endpoint == "stop" || endpoint == "pause" || endpoint == "unpause") {
    if (employee == nullptr) return message(404, "Mitarbeiter nicht gefunden");
    // A reference, so the assignments below change the stored employee and show up in the next
    // status or sync.
    std::string& state = employee->status;
    if (endpoint == "start") {
      if (state != "stopped") return bad_request("Bereits eingestempelt");
      state = "running";
    } else if (endpoint == "pause") {
      if (state != "running") return bad_request("Nicht eingestempelt oder bereits in Pause");
      state = "paused";
    } else if (endpoint == "unpause") {
      if (state != "paused") return bad_request("Keine Pause aktiv");
      state = "running";
    } else {
      // Stopping is allowed from "running" and from "paused", so a break need not be ended first.
      if (state == "stopped") return bad_request("Nicht eingestempelt");
      state = "stopped";
    }
    return Reply::json(200, json{{"success", true}, {"data", {{"status", state}}}}.dump());
  }

  if (endpoint == "enroll/nfc") {
    if (employee == nullptr) return message(404, "Benutzer nicht gefunden");
    const std::string uid = body->value("nfc_uid", "");
    // The search includes the employee being enrolled, so repeating a successful enrolment gives
    // 409 rather than a second entry. The UID is compared exactly, including letter case.
    for (const auto& other : employees_) {
      for (const auto& method : other.methods) {
        if (method.type == "nfc" && method.identifier == uid) return message(409, "Karte bereits registriert");
      }
    }
    const std::int64_t id = next_method_id_++;
    employee->methods.push_back(SampleMethod{id, "nfc", uid, std::nullopt, "Karte"});
    return Reply::json(201, json{{"data", {{"message", "NFC-Karte registriert"}, {"auth_method_id", id}}}}.dump());
  }

  if (endpoint == "enroll/fingerprint") {
    if (employee == nullptr) return message(404, "Benutzer nicht gefunden");
    // Kept as text because identify compares identifiers as strings: slot 7 is stored and later
    // sought as "7".
    const std::string slot = std::to_string(body->value("slot_id", -1));
    // The terminal named in the body wins; the X-Terminal-Id header only fills in when the body
    // has none.
    const std::string terminal_id = body->value("terminal_id", terminal);
    for (const auto& other : employees_) {
      for (const auto& method : other.methods) {
        if (method.type == "fingerprint" && method.identifier == slot && method.terminal_id == terminal_id) {
          return bad_request("Slot bereits belegt");
        }
      }
    }
    const std::int64_t id = next_method_id_++;
    employee->methods.push_back(SampleMethod{id, "fingerprint", slot, terminal_id, "Fingerabdruck"});
    return Reply::json(201, json{{"data", {{"message", "Fingerabdruck registriert"}, {"auth_method_id", id}}}}.dump());
  }
  return message(404, "Not found");
}

}  // namespace fake_server
