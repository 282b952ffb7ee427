// Members the records do not read: skipped whatever their size or shape, yet still checked as JSON.
#include <gtest/gtest.h>

#include <functional>

#include "api/json_reader.h"
#include "api/records.h"
#include "api_test_support.h"
#include "repeated_text.h"

namespace {

using api::read_api_response;

using api_test::ApiTest;
using api_test::repeated;
using api_test::Reply;

// Feeds the JSON readers answers stuffed with members that the records do not read and checks that
// the members they do read still come out right. The constants below are built to reach or exceed
// the limits that hold for what is read, such as 64 KiB for a string or number, or to nest very
// deeply. The same sizes placed where the records do read must fail with a set message, and the
// last suite sends a photo through the client's requests over http and https.
const std::string kPhoto(std::size_t{100} << 10, 'p');
const std::string kMessage(std::size_t{1} << 20, 'm');
const std::string kHistory = "[" + repeated("0", 100'000) + "]";
// A reader that called itself once per bracket would need a million stack frames here and would
// risk running out of stack.
const std::string kDeep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
// One byte over the token limit, so it is skipped as a name inside an unread member and refused as
// a name beside read ones.
const std::string kLongName(api::json::kMaxTokenBytes + 1, 'n');

// A sync answer of three users, each carrying `extra` members beside those it reads.
std::string sync_with(const std::string& extra, const std::string& envelope_extra = "") {
  // `extra` is spliced in front of another member, so it has to be empty or end with a comma. User
  // 3 gets method 13, the ID checked below.
  std::string users;
  for (int id = 1; id <= 3; ++id) {
    if (id > 1) users += ",";
    users += R"({"id":)" + std::to_string(id) + R"(,"name":"U)" + std::to_string(id) + R"(",)" + extra +
             R"("auth_methods":[{"id":)" + std::to_string(10 + id) + R"(,"type":"nfc",)" + extra +
             R"("identifier":"I"}]})";
  }
  return R"({)" + envelope_extra + R"("data":{"users":[)" + users + R"(],"synced_at":"s"}})";
}

TEST(UnreadMembers, SyncAnswersReadWhateverTheirUnreadMembersHold) {
  const struct {
    const char* what;
    std::string body;
  } table[] = {
      {"a photo of 100 KiB in every user and method", sync_with(R"("photo":")" + kPhoto + R"(",)")},
      {"a message of 1 MiB beside data", sync_with("", R"("message":")" + kMessage + R"(",)")},
      {"a history of 100,000 values in every user", sync_with(R"("history":)" + kHistory + ",")},
      {"a history of 100,000 values beside data", sync_with("", R"("history":)" + kHistory + ",")},
      {"brackets a million deep", sync_with(R"("tree":)" + kDeep + ",")},
      {"long names inside an unread member", sync_with(R"("x":{")" + kLongName + R"(":")" + kPhoto + R"("},)")},
      {"every kind of value", sync_with(R"("x":{"a":[true,false,null,-1.5e3,"\u00e4\ud83d\ude00",{}]},)")},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.what);
    auto read = read_api_response<api::SyncResponseData>(c.body);
    ASSERT_TRUE(read.ok()) << read.error().message();
    // The third user is looked at because it comes last: its identifier is reached after the
    // unread members of three users and three methods, so a skip that stops one character off
    // would show here.
    ASSERT_EQ(read->data.users.size(), 3u);
    EXPECT_EQ(read->data.users[2].name, "U3");
    ASSERT_EQ(read->data.users[2].auth_methods.size(), 1u);
    EXPECT_EQ(read->data.users[2].auth_methods[0].id, 13);
    EXPECT_EQ(read->data.users[2].auth_methods[0].identifier, "I");
    EXPECT_EQ(read->data.synced_at, "s");
  }
}

TEST(UnreadMembers, EveryAnswerSkipsWhatItDoesNotRead) {
  // Goes into four nested places of the identify answer: the envelope, data, user and work_time.
  // It has a message member, so the enrolment and error answers, where a message is read, use
  // other fillers.
  const std::string big = R"("message":")" + kMessage + R"(","history":)" + kHistory + ",";
  auto identify = read_api_response<api::IdentifyResponseData>("{" + big + R"("data":{)" + big + R"("user":{)" + big +
                                                               R"("id":7,"name":"A"},"status":"running",)" +
                                                               R"("work_time":{)" + big + R"("id":1}}})");
  ASSERT_TRUE(identify.ok()) << identify.error().message();
  EXPECT_EQ(identify->data.user.name, "A");
  auto enrolled = read_api_response<api::EnrollNfcResponseData>(
      R"({"history":)" + kHistory + R"(,"data":{"message":"ok","auth_method_id":5,"x":)" + kDeep + "}}");
  ASSERT_TRUE(enrolled.ok()) << enrolled.error().message();
  EXPECT_EQ(enrolled->data.auth_method_id, 5);
  auto message = api::read_error_response(R"({"data":)" + kHistory + R"(,"message":"m"})");
  ASSERT_TRUE(message.ok()) << message.error().message();
  EXPECT_EQ(message->message, "m");
}

// What is read keeps its bounds: a long name in a read record, a long value of a read member, too
// many values in one.
TEST(UnreadMembers, WhatIsReadKeepsItsBounds) {
  // Positions count from 1 and name the start of the offending token: in the first row
  // `{"data":{"users":[],` is 20 bytes long, so the long name's opening quote is byte 21. The
  // repeated synced_at is refused by its name, before its array is held against the string that
  // belongs there.
  const struct {
    const char* what;
    std::string body;
    std::string error;
  } table[] = {
      {"a long name beside read members", R"({"data":{"users":[],")" + kLongName + R"(":1,"synced_at":"s"}})",
       "parse error at byte 21: a string longer than 64 KiB"},
      {"a long read value", R"({"data":{"users":[],"synced_at":")" + kPhoto + R"("}})",
       "parse error at byte 33: a string longer than 64 KiB"},
      {"a long read number", R"({"data":{"users":[{"id":)" + std::string(70'000, '1') + "}]}}",
       "parse error at byte 25: a number longer than 64 KiB"},
      {"many values where a method is read",
       R"({"data":{"users":[{"id":1,"name":"A","auth_methods":)" + kHistory + "}]}}", "more than 100000 values"},
      {"a repeated read member, the repetition unread",
       R"({"data":{"users":[],"synced_at":"s","synced_at":)" + kHistory + "}}",
       "duplicate field `synced_at` in SyncResponseData"},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.what);
    auto read = read_api_response<api::SyncResponseData>(c.body);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message(), c.error);
  }
}

// Through the client: an answer that carries what a server adds to its users (a photo) is read
// like one without it, whichever request it answers.
class UnreadMembersOnline : public ApiTest {};

TEST_P(UnreadMembersOnline, EveryAnswerIsReadWhateverItCarriesBeside) {
  const std::string photo = R"("photo":")" + kPhoto + R"(",)";
  // Turns a result into one string, so that a table row can expect a value or an error in the same
  // way.
  const auto either = [](const auto& result, const auto& describe) {
    return result ? describe(*result) : "error: " + result.error().message();
  };
  const struct {
    const char* what;
    Reply reply;
    std::function<std::string(const api::ApiClient&)> call;
    std::string expected;
  } table[] = {
      {"identify",
       Reply::json(200, "{" + photo + R"("data":{"user":{)" + photo + R"("id":7,"name":"A"},"status":"running"}})"),
       [&](const auto& c) {
         return either(c.identify("nfc", "04A1B2C3"),
                       [](const auto& user) { return user.user_id + " " + user.user_name + " " + user.status; });
       },
       "7 A running"},
      {"identify, not valid", Reply::json(422, "{" + photo + R"("message":"Karte gesperrt"})"),
       [&](const auto& c) {
         return either(c.identify("nfc", "04A1B2C3"), [](const auto&) { return std::string("identified"); });
       },
       "error: Karte gesperrt"},
      {"NFC enrolment",
       Reply::json(201, "{" + photo + R"("data":{)" + photo + R"("message":"ok","auth_method_id":5}})"),
       [&](const auto& c) {
         return either(c.enroll_nfc(7, "04A1B2C3"),
                       [](const auto& data) { return data.message + " " + std::to_string(data.auth_method_id); });
       },
       "ok 5"},
      {"fingerprint enrolment",
       Reply::json(200, "{" + photo + R"("data":{)" + photo + R"("message":"ok","auth_method_id":6}})"),
       [&](const auto& c) {
         return either(c.enroll_fingerprint(7, 3),
                       [](const auto& data) { return data.message + " " + std::to_string(data.auth_method_id); });
       },
       "ok 6"},
      // A refused booking tells why, as the server wrote it.
      {"time action refused", Reply::json(400, R"({"data":{)" + photo + R"("message":"Bereits eingestempelt"}})"),
       [](const auto& c) {
         // The status carries no value to describe, so it does not go through `either`.
         const core::Status booked = c.time_action("start", "7");
         return booked ? std::string("booked") : "error: " + booked.error().message();
       },
       "error: Bereits eingestempelt"},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.what);
    // A row's reply is queued just before its call, which keeps answer and request paired.
    server_.enqueue(c.reply);
    EXPECT_EQ(c.call(*client_), c.expected);
  }
}

// A parameterised suite runs once it is instantiated; this repeats the table over both schemes.
INSTANTIATE_TEST_SUITE_P(Schemes, UnreadMembersOnline, testing::Values(api_test::Scheme::http, api_test::Scheme::https),
                         api_test::scheme_name);

}  // namespace
