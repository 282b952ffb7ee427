// Huge and hostile answers to every endpoint: each ends in a clear outcome while the process's peak
// resident memory rises by less than twice the answer's size, and what a sync read goes back to the
// system.
// Every case runs as a process of its own, so the peak is this test's alone. (The largest real sync
// still fits: HttpClient.SyncOfTenThousandEmployeesWithEveryMethodFitsUnderTheCap; its memory and
// time, stored, are measured by bench/api_sync_bench.)
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "api/sync_loop.h"
#include "api_test_support.h"
#include "core/utf8.h"

namespace api_test {
namespace {

constexpr long kMiB = 1 << 20;

// A line of /proc/self/status in KiB ("VmHWM", "VmRSS").
long status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Starts a new peak from the present resident size.
void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// What an operation ended with, as one text: the error with its causes, or its result.
std::string outcome(const core::Status& status) {
  if (status.ok()) return "ok";
  std::string text = status.error().message();
  for (const auto& cause : status.error().causes()) text += " <- " + cause;
  return text;
}

template <typename T>
std::string outcome(const core::Result<T>& result) {
  if (result.ok()) return "ok";
  return outcome(core::Status(result.error()));
}

class AnswerBounds : public ApiTest {
 protected:
  AnswerBounds() { client_ = make_client(client_config(server_, std::chrono::seconds(60)), db_); }
  std::string queue() const { return reader_.value("SELECT COUNT(*) FROM offline_entries"); }
};

// A huge or hostile answer, and what the endpoints end with when given it.
struct HugeBody {
  const char* name;
  Reply reply;
  std::string sync;  // what the sync ends with
  // What identify and the enrolments end with when the body is under the cap: the reader's error
  // when it does not read as JSON, else empty (each then misses its record's first member, unless
  // the body is its own answer).
  std::string json_error = "";
  const char* answers = "";  // the endpoint whose answer the body is
};

std::vector<HugeBody> huge_bodies() {
  constexpr std::size_t k15MiB = std::size_t{15} << 20;
  const Reply empty_users = Reply::repeated(200, R"({"data":{"users":[{})", ",{}", "]}}", std::size_t{31} << 20);
  const Reply hundred_mib = Reply::generated(200, std::size_t{100} << 20);
  const std::string parse = "Failed to parse sync response <- ";
  const std::string users_open = R"({"data":{"users":[)";
  const std::string unread_open = R"({"data":{"users":[],"synced_at":"s"},"x":)";
  // How many units a repeated 15 MiB body holds.
  const auto run = [&](const std::string& prefix, const std::string& unit, const std::string& suffix) {
    return (k15MiB - prefix.size() - suffix.size()) / unit.size();
  };
  const std::string past_cap = "Failed to send sync request <- response body larger than 16 MiB";
  const std::string unclosed_string = "parse error at line 1, column " + std::to_string(k15MiB + 1) +
                                      ": syntax error while parsing value - invalid string: missing closing quote; "
                                      "last read: '\"" +
                                      std::string(31, 'x') + "\u2026'";
  const std::string newlines_error =
      "parse error at line " + std::to_string(run(users_open, "\n", "x]}}") + 1) +
      ", column 1: syntax error while parsing value - unexpected character; expected '[', '{', or a literal; last "
      "read: 'x'";
  const std::string tabs_error = "parse error at line 1, column " +
                                 std::to_string(users_open.size() + run(users_open, "\t", "x]}}") + 1) +
                                 ": syntax error while parsing value - unexpected character; expected '[', '{', or a "
                                 "literal; last read: '<U+0001>'";
  // The body is padded to its size with spaces before its end; "]" is its last byte but one.
  const std::string null_error = "parse error at line 1, column " + std::to_string(k15MiB - 1) +
                                 ": syntax error while parsing value - invalid literal; last read: 'nul]'";
  const auto never_closed = [&](const std::string& open) {
    return "parse error at line 1, column " + std::to_string(open.size() + run(open, "[", "") + 1) +
           ": syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal; last "
           "read: ''";
  };
  const std::string unread_never_closed = never_closed(unread_open);
  const std::string text_open = R"({"data":{"users":[],"synced_at":)";
  const std::string photo_member = R"(,"photo":")";
  return {
      // Under the sync's cap, its parser meets it.
      {"15 MiB [{},...]", Reply::repeated(200, R"({"data":{"users":[{})", ",{}", "]}}", k15MiB),
       parse + "missing field `id` in SyncedUser"},
      {"31 MiB [{},...]", empty_users, past_cap},
      {"31 MiB [{},...] in chunks", empty_users.in_chunks(), past_cap},
      {"100 MiB", hundred_mib, past_cap},
      {"100 MiB in chunks", hundred_mib.in_chunks(), past_cap},
      // One token filling the body: refused before the parser copies it.
      {"15 MiB string",
       Reply::repeated(200, R"({"data":{"users":[{"id":1,"name":")", "x", R"(","auth_methods":[]}],"synced_at":"s"}})",
                       k15MiB),
       parse + "parse error at byte 34: a string longer than 64 KiB"},
      {"15 MiB key", Reply::repeated(200, R"({"data":{"users":[{")", "k", R"(":1}],"synced_at":"s"}})", k15MiB),
       parse + "parse error at byte 20: a string longer than 64 KiB"},
      {"15 MiB number", Reply::repeated(200, R"({"data":{"users":[{"id":)", "1", "}]}}", k15MiB),
       parse + "parse error at byte 25: a number longer than 64 KiB"},
      {"15 MiB unterminated string", Reply::repeated(200, R"({"data":{"users":[{"id":1,"name":")", "x", "", k15MiB),
       parse + "parse error at byte 34: a string longer than 64 KiB", unclosed_string},
      {"15 MiB wrong-type value",
       Reply::repeated(200, R"({"data":{"users":[{"id":")", "7", R"(","name":"A","auth_methods":[]}]}})", k15MiB),
       parse + "parse error at byte 25: a string longer than 64 KiB"},
      // Long runs of white space, literals and brackets, with and without an error at their end:
      // an error quotes the token it stopped at, never the run before it.
      {"15 MiB of newlines before a bad token", Reply::repeated(200, users_open, "\n", "x]}}", k15MiB),
       parse + newlines_error, newlines_error},
      {"15 MiB of tabs before a bad token", Reply::repeated(200, users_open, "\t", "\x01]}}", k15MiB),
       parse + tabs_error, tabs_error},
      {"15 MiB of spaces", Reply::repeated(200, users_open, " ", R"(],"synced_at":"s"}})", k15MiB), "ok"},
      {"15 MiB of null, unread", Reply::repeated(200, unread_open + "[null", ",null", "]}", k15MiB), "ok"},
      {"15 MiB of null, unread, before a bad token",
       Reply::repeated(200, unread_open + "[null", ",null", ",nul]}", k15MiB), parse + null_error, null_error},
      {"15 MiB of [], unread", Reply::repeated(200, unread_open + "[[]", ",[]", "]}", k15MiB), "ok"},
      {"15 MiB of [ unread, never closed", Reply::repeated(200, unread_open, "[", "", k15MiB),
       parse + unread_never_closed, unread_never_closed},
      // The sync reads the text; the others skip it.
      {"15 MiB of [ where a text is read", Reply::repeated(200, text_open, "[", "", k15MiB),
       parse + "more than 100000 values", never_closed(text_open)},
      // A member the client does not read is skipped whatever its size.
      {"15 MiB of users with a photo of 100 KiB",
       Reply::repeated(200, R"({"data":{"users":[{"id":1,"name":"A","auth_methods":[]})",
                       R"(,{"id":2,"name":"B","auth_methods":[],"photo":")" + std::string(100 << 10, 'p') + R"("})",
                       R"(],"synced_at":"s"}})", k15MiB),
       "ok"},
      {"15 MiB identify answer with one unread member",
       Reply::repeated(200, R"({"data":{"user":{"id":7,"name":"A"},"status":"running")" + photo_member, "p", R"("}})",
                       k15MiB),
       parse + "missing field `users` in SyncResponseData", "", "identify"},
  };
}

struct HugeEndpoint {
  const char* name;
  std::function<std::string(const api::ApiClient&)> call;
  std::string expected;  // for every body; empty: by the body, as below
  std::string send_failed = "";
  std::string parse_failed = "";
  std::string missing = "";  // the error of an answer without the record's first member
};

const std::vector<HugeEndpoint>& huge_endpoints() {
  static const std::vector<HugeEndpoint> endpoints = {
      {"identify", [](const auto& c) { return outcome(c.identify("nfc", "04A1B2C3")); }, "",
       "Failed to send identify request", "Failed to parse identify response",
       "missing field `user` in IdentifyResponseData"},
      {"enroll nfc", [](const auto& c) { return outcome(c.enroll_nfc(1, "04A1B2C3")); }, "",
       "Failed to send NFC enrollment request", "Failed to parse NFC enrollment response",
       "missing field `message` in EnrollNfcResponseData"},
      {"enroll fingerprint", [](const auto& c) { return outcome(c.enroll_fingerprint(1, 3)); }, "",
       "Failed to send fingerprint enrollment request", "Failed to parse enrollment response",
       "missing field `message` in EnrollFingerprintResponseData"},
      // The status check and a booking decide by the status alone.
      {"status", [](const auto& c) { return std::string(c.check_connection() ? "true" : "false"); }, "true"},
      {"time action", [](const auto& c) { return outcome(c.time_action("start", "1")); }, "ok"},
      {"sync", [](const auto& c) { return outcome(c.sync_users()); }, ""},
  };
  return endpoints;
}

// What `endpoint` ends with when given `body`: every answer is read up to the sync's cap.
std::string expected(const HugeEndpoint& endpoint, const HugeBody& body) {
  if (!endpoint.expected.empty()) return endpoint.expected;
  if (std::string(endpoint.name) == "sync") return body.sync;
  if (body.reply.generated_body > api::kMaxResponseBody) {
    return endpoint.send_failed + " <- response body larger than 16 MiB";
  }
  if (!body.json_error.empty()) return endpoint.parse_failed + " <- " + body.json_error;
  if (endpoint.name == std::string(body.answers)) return "ok";
  return endpoint.parse_failed + " <- " + endpoint.missing;
}

// One endpoint on one scheme a case: each reads every body, so the cases share the work out.
class HugeAnswers : public testing::TestWithParam<std::tuple<Scheme, std::size_t>>, protected ApiFixture {
 protected:
  HugeAnswers() : ApiFixture(std::get<0>(GetParam())) {
    client_ = make_client(client_config(server_, std::chrono::seconds(60)), db_);
  }
  std::string queue() const { return reader_.value("SELECT COUNT(*) FROM offline_entries"); }
};

TEST_P(HugeAnswers, EndClearlyWithFlatMemory) {
  const HugeEndpoint& endpoint = huge_endpoints().at(std::get<1>(GetParam()));
  for (const auto& body : huge_bodies()) {
    const std::string name = std::string(endpoint.name) + ", " + body.name;
    SCOPED_TRACE(name);
    server_.enqueue(body.reply);
    const long before_kib = status_kib("VmRSS");
    reset_peak();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(endpoint.call(*client_), expected(endpoint, body));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    const long peak_kib = status_kib("VmHWM");
    const long after_kib = status_kib("VmRSS");
    ASSERT_GT(peak_kib, 0);
    RecordProperty(name, std::to_string(peak_kib) + " KiB peak, " + std::to_string(peak_kib - before_kib) +
                             " KiB above the start, " + std::to_string(after_kib - before_kib) +
                             " KiB more resident after, " + std::to_string(took.count()) + " ms");
#ifndef __SANITIZE_ADDRESS__
    // Under AddressSanitizer the figure is the sanitizer's (shadow memory, freed blocks held back).
    EXPECT_LT(peak_kib * 1024, 100'000'000L);
    // Holding the answer costs about its size; reading it may not cost that again.
    EXPECT_LT((peak_kib - before_kib) * 1024, 2 * static_cast<long>(body.reply.generated_body));
    // What a sync read goes back to the system when it ends.
    if (std::string(endpoint.name) == "sync") {
      EXPECT_LT((after_kib - before_kib) * 1024, 4 * kMiB);
    }
#endif
  }
  EXPECT_EQ(queue(), "0");  // every booking was taken by its status
}

std::string huge_case_name(const testing::TestParamInfo<HugeAnswers::ParamType>& param) {
  std::string name = std::get<0>(param.param) == Scheme::https ? "Https_" : "Http_";
  for (const char c : std::string(huge_endpoints().at(std::get<1>(param.param)).name)) name += c == ' ' ? '_' : c;
  return name;
}

INSTANTIATE_TEST_SUITE_P(Endpoints, HugeAnswers,
                         testing::Combine(testing::Values(Scheme::http, Scheme::https),
                                          testing::Range(std::size_t{0}, huge_endpoints().size())),
                         huge_case_name);

// An answer refused for its size ends with the same outer text as a lost connection, and only that
// text is logged where the sync fails; the reason stands beside it, once for each refused answer.
TEST_P(AnswerBounds, ARefusedAnswerLogsWhyOnceBesideItsFailure) {
  const Reply past_sync_cap = Reply::generated(200, api::kMaxResponseBody + 1);
  Reply reset;
  reset.fault = fake_server::Fault::reset;
  const std::string sync_failed = "Failed to sync users/auth methods: Failed to send sync request";
  const std::string unclosed =
      "parse error at line 1, column 44: syntax error while parsing object - unexpected end of input; expected '}'; "
      "last read: ''";
  const std::string nbsp =
      "parse error at line 1, column 9: syntax error while parsing value - unexpected character; expected '[', '{', or "
      "a literal; last read: '\u00A0'";
  const std::string invalid_byte =
      "parse error at line 1, column 35: syntax error while parsing value - invalid string: ill-formed UTF-8 byte; "
      "last read: '\"A<0xC2>B'";
  const struct {
    const char* name;
    Reply reply;  // to everything but the status check
    std::function<std::string(const api::ApiClient&)> call;
    std::string error;
    std::vector<std::string> warnings;
  } cases[] = {
      // Each cycle of the periodic sync meets the answer again: one reason for each failure.
      {"two sync cycles",
       past_sync_cap,
       [](const auto& c) {
         api::run_sync_cycle(c, {});
         api::run_sync_cycle(c, {});
         return std::string();
       },
       "",
       {"sync answer larger than 16 MiB refused", sync_failed, "sync answer larger than 16 MiB refused", sync_failed}},
      {"a sync cycle, in chunks",
       past_sync_cap.in_chunks(),
       [](const auto& c) {
         api::run_sync_cycle(c, {});
         return std::string();
       },
       "",
       {"sync answer larger than 16 MiB refused", sync_failed}},
      {"a sync cycle, connection reset",
       reset,
       [](const auto& c) {
         api::run_sync_cycle(c, {});
         return std::string();
       },
       "",
       {sync_failed}},
      // Every other answer is read up to the same cap.
      {"identify",
       past_sync_cap,
       [](const auto& c) { return outcome(c.identify("nfc", "04A1B2C3")); },
       "Failed to send identify request <- response body larger than 16 MiB",
       {"identify answer larger than 16 MiB refused"}},
      {"identify, connection reset",
       reset,
       [](const auto& c) { return c.identify("nfc", "04A1B2C3").error().plain(); },
       "Failed to send identify request",
       {}},
      {"enroll nfc",
       past_sync_cap.in_chunks(),
       [](const auto& c) { return outcome(c.enroll_nfc(1, "04A1B2C3")); },
       "Failed to send NFC enrollment request <- response body larger than 16 MiB",
       {"NFC enrollment answer larger than 16 MiB refused"}},
      // An answer that arrives whole but does not read: the reason beside the failure, masked as a
      // server's text is.
      {"a sync cycle, a long read token",
       Reply::json(200, R"({"data":{"users":[],"synced_at":")" + std::string(70'000, 's') + R"("}})"),
       [](const auto& c) {
         api::run_sync_cycle(c, {});
         return std::string();
       },
       "",
       {"sync answer refused: parse error at byte 33: a string longer than 64 KiB",
        "Failed to sync users/auth methods: Failed to parse sync response"}},
      {"identify, unreadable",
       Reply::json(200, R"({"data":{"user":{"id":"04A1B2C3","name":"A"},"status":"x"}})"),
       [](const auto& c) { return outcome(c.identify("nfc", "04A1B2C3")); },
       "Failed to parse identify response <- invalid type: string \"04A1B2C3\" for field `id`, expected i64",
       {"identify answer refused: invalid type: string \"\u2026B2C3\" for field `id`, expected i64"}},
      // The reason quotes whole characters, and a byte that begins none as a note.
      {"identify, a no-break space",
       Reply::json(200, "{\"data\":\xC2\xA0{}}"),
       [](const auto& c) { return outcome(c.identify("nfc", "04A1B2C3")); },
       "Failed to parse identify response <- " + nbsp,
       {"identify answer refused: " + nbsp}},
      {"identify, an invalid byte in a name",
       Reply::json(200, R"({"data":{"user":{"id":7,"name":"A)" + std::string("\xC2") + R"(B"},"status":"x"}})"),
       [](const auto& c) { return outcome(c.identify("nfc", "04A1B2C3")); },
       "Failed to parse identify response <- " + invalid_byte,
       {"identify answer refused: " + invalid_byte}},
      {"enroll nfc, unreadable",
       Reply::json(200, R"({"data":{"message":"ok"}})"),
       [](const auto& c) { return outcome(c.enroll_nfc(1, "04A1B2C3")); },
       "Failed to parse NFC enrollment response <- missing field `auth_method_id` in EnrollNfcResponseData",
       {"NFC enrollment answer refused: missing field `auth_method_id` in EnrollNfcResponseData"}},
      {"enroll fingerprint, unreadable",
       Reply::json(200, R"({"data":{"message":"ok","auth_method_id":1})"),
       [](const auto& c) { return outcome(c.enroll_fingerprint(1, 3)); },
       "Failed to parse enrollment response <- " + unclosed,
       {"fingerprint enrollment answer refused: " + unclosed}},
      {"enroll fingerprint",
       past_sync_cap,
       [](const auto& c) { return outcome(c.enroll_fingerprint(1, 3)); },
       "Failed to send fingerprint enrollment request <- response body larger than 16 MiB",
       {"fingerprint enrollment answer larger than 16 MiB refused"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.set_handler([reply = c.reply](const fake_server::RecordedRequest& request) {
      if (request.path.ends_with("/status")) return Reply::json(200, "{}");
      return reply;
    });
    core::log::Capture capture;
    EXPECT_EQ(c.call(*client_), c.error);
    EXPECT_EQ(capture.messages(core::log::Level::warn, "velko_time_terminal_client::api::client"), c.warnings);
    for (const auto& line : capture.lines()) EXPECT_TRUE(core::is_valid_utf8(line)) << testing::PrintToString(line);
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, AnswerBounds, testing::Values(Scheme::http, Scheme::https), scheme_name);

}  // namespace
}  // namespace api_test
