// An error answer's body in messages and log lines: a short head, never megabytes, and never the
// identifiers of a sync payload that a broken server sends with an error status.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>

#include "api/sync_loop.h"
#include "api_test_support.h"

namespace api_test {
namespace {

constexpr const char* kTarget = "velko_time_terminal_client::api::client";

const std::string kDigest = "03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4";
const std::string kDigest2 = "fe2592b42a727e977f055947385b709cc82b16b9a87f88c6abf3900d65d0cdc3";
// A sync payload whose identifiers stand right at its start.
const std::string kSyncPayload =
    R"({"data":{"users":[{"id":1,"name":"A","auth_methods":[{"id":1,"type":"nfc","identifier":"04A1B2C3"},)"
    R"({"id":2,"type":"pin","identifier":")" +
    kDigest +
    R"("},{"id":3,"type":"nfc","identifier":"04d5e6f7a1b2c3"}]},)"
    R"({"id":2,"name":"B","auth_methods":[{"id":4,"type":"pin","identifier":")" +
    kDigest2 + R"("}]}],"synced_at":"2024-01-01T00:00:00Z"}})";

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

class ErrorBody : public ApiTest {
 protected:
  // Every operation that quotes an error answer, each leaving its message or its log line.
  struct Operation {
    const char* name;
    std::function<std::string(const api::ApiClient&)> call;  // the error's message, if any
  };
  static std::vector<Operation> operations() {
    return {
        {"identify", [](const api::ApiClient& c) { return c.identify("nfc", "1").error().message(); }},
        {"enroll nfc", [](const api::ApiClient& c) { return c.enroll_nfc(1, "04A1B2C3").error().message(); }},
        {"enroll fingerprint", [](const api::ApiClient& c) { return c.enroll_fingerprint(1, 2).error().message(); }},
        {"time action", [](const api::ApiClient& c) { return outcome_text(c.time_action("start", "1")); }},
        {"sync cycle",
         [](const api::ApiClient& c) {
           api::run_sync_cycle(c, {});
           return std::string();
         }},
    };
  }

  static std::string outcome_text(const core::Status& status) { return status.ok() ? "" : status.error().message(); }

  // Answers `reply` to everything but the status check, which is answered 200.
  void answer_with(const Reply& reply) {
    server_.set_handler([reply](const fake_server::RecordedRequest& request) {
      if (request.path.ends_with("/status")) return Reply::json(200, "{}");
      return reply;
    });
  }
};

TEST_P(ErrorBody, AHugeErrorAnswerLeavesShortLinesAndMessages) {
  for (const std::size_t bytes : {std::size_t{30} << 20, std::size_t{15} << 20, std::size_t{60} << 10}) {
    answer_with(Reply::generated(500, bytes));
    for (const auto& operation : operations()) {
      SCOPED_TRACE(std::string(operation.name) + ", " + std::to_string(bytes) + " bytes");
      core::log::Capture capture;
      const std::string message = operation.call(*client_);
      EXPECT_LT(message.size(), 1024u);
      const auto lines = capture.lines();
      for (const auto& line : lines) EXPECT_LT(line.size(), 1024u) << line.substr(0, 300);
      if (std::string(operation.name) == "sync cycle" && bytes <= api::kMaxResponseBody) {
        // The sync reads up to 16 MiB: its line quotes the head and tells the size.
        EXPECT_TRUE(
            capture.contains("Failed to sync users/auth methods: Sync failed with status 500 Internal Server "
                             "Error: " +
                             std::string(200, 'x') + "\u2026 (" + std::to_string(bytes) + " bytes)"));
      }
    }
  }
}

TEST_P(ErrorBody, ASyncPayloadAnsweredAsAnErrorLeaksNoIdentifier) {
  answer_with(Reply::json(500, kSyncPayload));
  LogLevel trace(kTarget, spdlog::level::trace);
  core::log::Capture capture;
  std::string messages;
  for (const auto& operation : operations()) messages += operation.call(*client_) + "\n";
  std::string all = messages;
  for (const auto& line : capture.lines()) all += line + "\n";
  // The quoted heads are there, masked.
  EXPECT_NE(all.find("\u2026B2C3"), std::string::npos) << all;
  EXPECT_NE(all.find("API Error 500 Internal Server Error: {\"data\""), std::string::npos) << all;
  for (const std::string& identifier : {std::string("04A1B2C3"), std::string("04d5e6f7a1b2c3"), kDigest, kDigest2}) {
    EXPECT_EQ(lower(all).find(lower(identifier)), std::string::npos) << identifier << "\n" << all;
    // Not even a part that would narrow a PIN down.
    if (identifier.size() == 64) {
      EXPECT_EQ(all.find(identifier.substr(56)), std::string::npos) << all;
    }
  }
}

// On a screen the body is masked and cut as in the log, but without the size: that is for
// whoever reads the log.
TEST_P(ErrorBody, AScreenShowsAnErrorAnswerWithoutItsSize) {
  answer_with(Reply::generated(500, 305));
  const std::string head = "API Error 500 Internal Server Error: " + std::string(200, 'x');
  const struct {
    const char* name;
    std::function<core::AppError(const api::ApiClient&)> call;
  } calls[] = {
      {"identify", [](const api::ApiClient& c) { return c.identify("nfc", "1").error(); }},
      {"enroll nfc", [](const api::ApiClient& c) { return c.enroll_nfc(1, "04A1B2C3").error(); }},
      {"enroll fingerprint", [](const api::ApiClient& c) { return c.enroll_fingerprint(1, 2).error(); }},
  };
  for (const auto& call : calls) {
    const core::AppError error = call.call(*client_);
    EXPECT_EQ(error.plain(), head + "\u2026") << call.name;
    EXPECT_EQ(error.log_text(), head + "\u2026 (305 bytes)") << call.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, ErrorBody, testing::Values(Scheme::http), scheme_name);

}  // namespace
}  // namespace api_test
