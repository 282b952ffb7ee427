// Reading the server's JSON records strictly.
#include <gtest/gtest.h>

#include "api/json_reader.h"
#include "api/json_writer.h"
#include "api/records.h"
#include "core/utf8.h"
#include "repeated_text.h"

namespace {

using api::ApiResponse;
using api::IdentifyResponseData;
using api::read_api_response;

// One row of a table of bodies. The body is a C string, so a row here cannot carry a NUL byte; the
// test of NUL bytes uses a table of its own with std::string bodies.
struct Case {
  const char* body;
  // Matched as a substring of the error message, so these rows fix the kind of refusal and, where
  // it matters, the field, but not the whole wording.
  const char* error_part;  // nullptr: readable
};

// Reads one record type against many bodies, so that each row differs from a readable answer in
// one point. An integer field takes the full signed 64-bit range: 9223372036854775807 is read,
// while 9223372036854775808 is refused with "expected i64" instead of wrapping or turning into a
// double.
TEST(Records, IdentifyAnswerReadingRules) {
  // The spelling of a number decides, not its value: 7.0 and 1e1 are whole numbers, yet both are
  // refused as floating point. A null is accepted for the whole of `work_time` but refused for
  // `name`, `status` and `paused_time_ms`. Among the raw byte rows, C0 AF is an overlong form of a
  // slash and ED A0 80 an encoded surrogate; neither is valid UTF-8, and both are refused although
  // they stand in the unlisted member `x`.
  const std::vector<Case> table = {
      {R"({"data":{"user":{"id":7,"name":"A"},"status":"running"}})", nullptr},
      {R"({"data":{"user":{"id":7,"name":"A"},"status":"running","work_time":null}})", nullptr},
      {R"({"success":true,"data":{"success":true,"user":{"id":7,"name":"A","x":[1,{"y":null}]},"status":"running"}})",
       nullptr},
      {"{\"data\":{\"user\":{\"id\":7,\"name\":\"A\"},\"status\":\"running\"}} \n\t\r\n", nullptr},
      {R"({"data":{"user":{"id":-9223372036854775808,"name":"A"},"status":"x"}})", nullptr},
      {R"({"data":{"user":{"id":9223372036854775807,"name":"A"},"status":"x"}})", nullptr},
      {R"({"data":{"user":{"id":7,"name":"A"},"status":"x","work_time":{"id":1}}})", nullptr},
      // unknown members may repeat; listed ones may not
      {R"({"extra":1,"extra":2,"data":{"user":{"id":7,"name":"A"},"status":"x"}})", nullptr},
      {R"({"data":{"user":{"id":7,"name":"A"},"status":"x"},"data":{}})", "duplicate field `data`"},
      {R"({"data":{"user":{"id":7,"id":8,"name":"A"},"status":"x"}})", "duplicate field `id`"},
      {R"({"data":{"user":{"id":"7","name":"A"},"status":"running"}})", "expected i64"},
      {R"({"data":{"user":{"id":7.0,"name":"A"},"status":"running"}})", "floating point"},
      {R"({"data":{"user":{"id":1e1,"name":"A"},"status":"running"}})", "floating point"},
      {R"({"data":{"user":{"id":9223372036854775808,"name":"A"},"status":"x"}})", "expected i64"},
      {R"({"data":{"user":{"id":-9223372036854775809,"name":"A"},"status":"x"}})", "expected i64"},
      {R"({"data":{"user":{"id":true,"name":"A"},"status":"x"}})", "boolean"},
      {R"({"data":{"user":{"id":7,"name":null},"status":"x"}})", "null"},
      {R"({"data":{"user":{"id":7,"name":"A"}}})", "missing field `status`"},
      {R"({"data":{"user":{"id":7,"name":"A"},"status":null}})", "null"},
      {R"({"data":{"user":{"id":7,"name":"A"},"status":"x","work_time":{"started_at":"t"}}})", "missing field `id`"},
      {R"({"data":{"user":{"id":7,"name":"A"},"status":"x","work_time":{"id":1,"paused_time_ms":null}}})", "null"},
      {R"({"data":{"user":{"id":7,"name":"A"},"status":"x","work_time":{"id":1,"total_time_ms":1.5}}})",
       "floating point"},
      {R"({"data":{"user":{"id":7,"name":"A"},"status":"x"}} x)", "parse error"},
      {R"({"data":{"user":{"id":7,"name":"A"},"status":"x"}}{})", "parse error"},
      {R"({"data":{"user":{"id":7,"name":"A"},"status":"x")", "parse error"},
      {"", "parse error"},
      // The JSON rules hold in what is skipped as in what is read.
      {"\xEF\xBB\xBF{\"data\":{\"user\":{\"id\":7,\"name\":\"A\"},\"status\":\"x\"}}", nullptr},
      {R"({"d\u0061ta":{"user":{"\u0069d":7,"name":"\ud83d\ude00\n\/"},"status":"x"}})", nullptr},
      {R"({"data":{"user":{"id":07,"name":"A"},"status":"x"}})", "parse error"},
      {R"({"x":[1,],"data":{"user":{"id":7,"name":"A"},"status":"x"}})", "parse error"},
      {R"({"x":{"a":1,},"data":{"user":{"id":7,"name":"A"},"status":"x"}})", "parse error"},
      {R"({"x":[01],"data":{"user":{"id":7,"name":"A"},"status":"x"}})", "parse error"},
      {R"({"x":[-],"data":{"user":{"id":7,"name":"A"},"status":"x"}})", "invalid number"},
      {R"({"x":[1.e5],"data":{"user":{"id":7,"name":"A"},"status":"x"}})", "invalid number"},
      {R"({"x":tru,"data":{"user":{"id":7,"name":"A"},"status":"x"}})", "invalid literal"},
      {R"({"x":"\ud800","data":{"user":{"id":7,"name":"A"},"status":"x"}})", "surrogate"},
      {R"({"x":"\udc00\ud800","data":{"user":{"id":7,"name":"A"},"status":"x"}})", "surrogate"},
      {R"({"x":"\q","data":{"user":{"id":7,"name":"A"},"status":"x"}})", "after backslash"},
      {R"({"x":"\u12G4","data":{"user":{"id":7,"name":"A"},"status":"x"}})", "4 hex digits"},
      {"{\"x\":\"\xC0\xAF\",\"data\":{\"user\":{\"id\":7,\"name\":\"A\"},\"status\":\"x\"}}", "UTF-8"},
      {"{\"x\":\"\xED\xA0\x80\",\"data\":{\"user\":{\"id\":7,\"name\":\"A\"},\"status\":\"x\"}}", "UTF-8"},
      {"{\"x\":\"\t\",\"data\":{\"user\":{\"id\":7,\"name\":\"A\"},\"status\":\"x\"}}", "control character"},
      {R"({"x" 1,"data":{"user":{"id":7,"name":"A"},"status":"x"}})", "parse error"},
      {R"({"x":[1 2],"data":{"user":{"id":7,"name":"A"},"status":"x"}})", "parse error"},
      {R"({"x":[1}],"data":{"user":{"id":7,"name":"A"},"status":"x"}})", "parse error"},
      {R"([{"data":1}])", "expected struct ApiResponse"},
      {R"({"data":null})", "expected struct IdentifyResponseData"},
      {R"({"message":"x"})", "missing field `data`"},
  };
  for (const auto& c : table) {
    // Names the body in any failure below, since all rows share the same assertion lines.
    SCOPED_TRACE(c.body);
    auto result = read_api_response<IdentifyResponseData>(c.body);
    if (c.error_part == nullptr) {
      // The streamed message is evaluated only when the expectation fails, so error() is not
      // called on a result that holds a value.
      EXPECT_TRUE(result.ok()) << result.error().message();
    } else {
      // An ASSERT leaves the test function, so a body that is read against expectation ends the
      // table here and the next line does not ask a good result for its error.
      ASSERT_FALSE(result.ok());
      EXPECT_NE(result.error().message().find(c.error_part), std::string::npos) << result.error().message();
    }
  }
}

// The reader must not end a body at a NUL byte, and no member name, however odd, may pass for the
// reader's own mark of a repeated listed member.
TEST(Records, NulBytesAndMarkerLikeNames) {
  using namespace std::string_literals;
  // The plain readable answer, to which the rows add a NUL byte at the end, in front, or before
  // further text. Without that byte it would be read, so the byte alone causes the refusal.
  const std::string good = R"({"data":{"user":{"id":7,"name":"A"},"status":"x"}})";
  const struct {
    // A std::string, because the length must travel with the text: the s suffix keeps the NUL in
    // "\0"s, where a plain C string would end before it and the row would test the good body.
    std::string body;
    const char* error_part;
  } table[] = {
      {good + "\0"s, "NUL byte"},
      {good + "\0garbage"s, "NUL byte"},
      {R"({"data":{"user":{"id":7,"name":"A)"s + "\0"s + R"("},"status":"x"}})", "NUL byte"},
      {"\0"s + good, "NUL byte"},
      // the repeated-member mark spelt out by the server is only an unknown member
      {R"({"data":{"user":{"id":7,"name":"A","\u0000repeated:id":1},"status":"x"}})", nullptr},
      {R"({"\u0000repeated:data":0,"data":{"user":{"id":7,"name":"A"},"status":"x"}})", nullptr},
      {R"({"\u0000":0,"\u0000\u0000repeated:data":0,"data":{"user":{"id":7,"name":"A"},"status":"x"}})", nullptr},
      // and a real repetition is still found next to it
      {R"({"data":{"user":{"id":7,"\u0000repeated:id":1,"id":8,"name":"A"},"status":"x"}})", "duplicate field `id`"},
  };
  for (const auto& c : table) {
    // Printed through gtest's escaping, so that a NUL inside the body shows up in the trace and
    // does not cut it short.
    SCOPED_TRACE(testing::PrintToString(c.body));
    auto result = read_api_response<IdentifyResponseData>(c.body);
    if (c.error_part == nullptr) {
      ASSERT_TRUE(result.ok()) << result.error().message();
      // The marker-like member carries 1 or 0 while the real `id` carries 7, so this also shows
      // that the odd name did not replace the listed member's value.
      EXPECT_EQ(result->data.user.id, 7);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_NE(result.error().message().find(c.error_part), std::string::npos) << result.error().message();
    }
  }
}

TEST(Records, IdentifyAnswerValues) {
  // The members stand in another order than in the other tests, `status` before `user` and `name`
  // before `id`, because the result must not depend on their order. The two raw literals are
  // joined by the compiler into one body.
  auto result = read_api_response<IdentifyResponseData>(
      R"({"data":{"status":"paused","user":{"name":"Zo\u00eb \"Z\"","id":42},)"
      R"("work_time":{"id":3,"started_at":null,"ended_at":"e","total_time_ms":9}}})");
  ASSERT_TRUE(result.ok()) << result.error().message();
  const auto& data = result->data;
  EXPECT_EQ(data.user.id, 42);
  EXPECT_EQ(data.user.name, "Zo\xC3\xAB \"Z\"");
  EXPECT_EQ(data.status, "paused");
  ASSERT_TRUE(data.work_time.has_value());
  // The member is absent from the body and so falls back to 0. Absence and null differ for this
  // field: the rules table above refuses a null.
  EXPECT_EQ(data.work_time->paused_time_ms, 0);
  // Here a null does count as no value, unlike in the millisecond fields.
  EXPECT_EQ(data.work_time->started_at, std::nullopt);
  EXPECT_EQ(data.work_time->ended_at, "e");
  EXPECT_EQ(data.work_time->total_time_ms, 9);
}

TEST(Records, SyncAnswer) {
  // The first user has no `status` and three methods whose `name` is absent, null and present; the
  // second has a status and an empty method list. Between them they cover the defaults checked
  // below.
  auto result = read_api_response<api::SyncResponseData>(
      R"({"data":{"synced_at":"s","users":[{"id":1,"name":"A","auth_methods":[)"
      R"({"id":5,"type":"nfc","identifier":"X"},{"id":6,"type":"pin","identifier":"Y","name":null},)"
      R"({"id":7,"type":"pin","identifier":"Z","name":"n"}]},{"id":2,"name":"B","status":"running","auth_methods":[]}]}})");
  ASSERT_TRUE(result.ok()) << result.error().message();
  const auto& users = result->data.users;
  // Asserted, not merely expected, because the lines below index into the vector and would read
  // past its end if a user were lost.
  ASSERT_EQ(users.size(), 2u);
  // A user sent without a status counts as stopped. Only absence has this effect: the table below
  // refuses a status of null.
  EXPECT_EQ(users[0].status, "stopped");
  EXPECT_EQ(users[1].status, "running");
  ASSERT_EQ(users[0].auth_methods.size(), 3u);
  // The first method lacks the member and the second has it as null; both give the same empty
  // optional.
  EXPECT_EQ(users[0].auth_methods[0].name, std::nullopt);
  EXPECT_EQ(users[0].auth_methods[1].name, std::nullopt);
  EXPECT_EQ(users[0].auth_methods[2].name, "n");

  // Where both a user and the answer around it could be named, the message must name the right
  // record: a doubled `id` belongs to SyncedUser, a doubled `users` to SyncResponseData. A member
  // called `users` outside `data` is an unknown one, so its content of [1] is skipped without a
  // complaint, although the same content inside `data` is refused.
  const std::vector<Case> table = {
      {R"({"data":{"users":[],"synced_at":"s"}})", nullptr},
      {R"({"data":{"users":[]}})", "missing field `synced_at`"},
      {R"({"data":{"users":[{"id":1,"name":"A","status":null,"auth_methods":[]}],"synced_at":"s"}})", "null"},
      {R"({"data":{"users":[{"id":1,"name":"A"}],"synced_at":"s"}})", "missing field `auth_methods`"},
      {R"({"data":{"users":{},"synced_at":"s"}})", "sequence"},
      {R"({"data":{"users":[1],"synced_at":"s"}})", "expected struct SyncedUser"},
      {R"({"data":{"users":[{"id":1,"name":"A","auth_methods":[{"id":1,"type":"nfc"}]}],"synced_at":"s"}})",
       "missing field `identifier`"},
      // Read element by element, the answer keeps every rule of the whole document.
      {R"({"data":{"users":[],"users":[],"synced_at":"s"}})", "duplicate field `users` in SyncResponseData"},
      {R"({"data":{"users":[]},"data":{"users":[],"synced_at":"s"}})", "duplicate field `data` in ApiResponse"},
      {R"({"data":{"users":[{"id":1,"id":2,"name":"A","auth_methods":[]}],"synced_at":"s"}})",
       "duplicate field `id` in SyncedUser"},
      {R"({"data":{"users":[],"synced_at":"s"},"users":[1],"x":{"users":[1]}})", nullptr},
      {R"({"data":{"users":[{"id":1,"name":"A","auth_methods":[]}],"synced_at":"s"})", "syntax error"},
      {R"({"data":{"users":[{"id":1,"name":"A","auth_methods":[]} 5],"synced_at":"s"}})", "syntax error"},
      {R"({"data":{"users":[{}],"synced_at":"s"}})", "missing field `id` in SyncedUser"},
      {R"({"data":{"users":[null],"synced_at":"s"}})", "expected struct SyncedUser"},
      {R"({"data":{"users":[[]],"synced_at":"s"}})", "expected struct SyncedUser"},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.body);
    // The same entry point as for the identify answer; the record type given as template argument
    // selects the rules.
    auto r = read_api_response<api::SyncResponseData>(c.body);
    if (c.error_part == nullptr) {
      EXPECT_TRUE(r.ok()) << r.error().message();
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_NE(r.error().message().find(c.error_part), std::string::npos) << r.error().message();
    }
  }
}

using api_test::repeated;

// What a sync answer may hold is bounded whatever its size: the users and methods it lists, and
// the values held at once, outside the users and within one user.
TEST(Records, SyncAnswerBounds) {
  // The smallest readable user. It costs four values: the object, the id, the name and the empty
  // array.
  const std::string user = R"({"id":1,"name":"","auth_methods":[]})";
  const std::string method = R"({"id":1,"type":"nfc","identifier":"i"})";
  // The count is chosen to pass one bound and break another. A method is four values, so 22,500 of
  // them with the user's own four make 90,004, below the 100,000 held within a user. Nine such
  // users list 202,500 methods, above the 200,000 allowed in an answer; eight would give only
  // 180,000.
  const std::string user_with_methods = R"({"id":1,"name":"","auth_methods":[)" + repeated(method, 22'500) + "]}";
  // `users` is the inside of the array, without brackets. `extra` lands after the closing brace of
  // `data`, as a member of the root, and has to bring its own leading comma.
  const auto sync = [](const std::string& users, const std::string& extra = "") {
    return R"({"data":{"users":[)" + users + R"(],"synced_at":"s"})" + extra + "}";
  };
  constexpr std::size_t max_held = api::json::kMaxHeldValues;
  // As many values as may be held, so the array around them is already one too many wherever it is
  // kept. The rows put the same zeros in skipped members, where they are free, and in
  // `auth_methods`, where they are refused.
  const std::string zeros = repeated("0", max_held);
  // The row with users at the limit has 50,000 users of four values, 200,000 in all and twice what
  // may be held at once. It is readable only because the values are counted for one user at a
  // time. In the last two rows, 99,996 zeros and four more values make exactly 100,000, so the
  // body gets as far as the type error; one zero more and the bound answers first.
  const struct {
    const char* what;
    std::string body;
    const char* error;  // nullptr: readable
  } table[] = {
      {"users at the limit", sync(repeated(user, api::kMaxSyncedUsers)), nullptr},
      {"one user more", sync(repeated(user, api::kMaxSyncedUsers + 1)), "more than 50000 users in SyncResponseData"},
      {"methods past the limit", sync(repeated(user_with_methods, 9)),
       "more than 200000 auth methods in SyncResponseData"},
      // Only what is read is held: a member the records do not list costs nothing, however many values.
      {"values skipped outside the users", sync("", R"(,"x":[)" + zeros + "]"), nullptr},
      {"values skipped within a user", sync(R"({"id":1,"name":"","auth_methods":[],"x":[)" + zeros + "]}"), nullptr},
      {"values held within a user", sync(R"({"id":1,"name":"","auth_methods":[)" + zeros + "]}"),
       "more than 100000 values"},
      // The root, data, users and synced_at are four more.
      {"a read array at the limit", R"({"data":{"users":[],"synced_at":[)" + repeated("0", max_held - 4) + "]}}",
       "invalid type: a sequence for field `synced_at`, expected a string"},
      {"a read array past it", R"({"data":{"users":[],"synced_at":[)" + repeated("0", max_held - 3) + "]}}",
       "more than 100000 values"},
  };
  for (const auto& c : table) {
    // The label stands in for the body here, because several bodies run to more than a megabyte
    // and would swamp a failure message.
    SCOPED_TRACE(c.what);
    auto r = read_api_response<api::SyncResponseData>(c.body);
    if (c.error == nullptr) {
      EXPECT_TRUE(r.ok()) << r.error().message();
    } else {
      ASSERT_FALSE(r.ok());
      // Compared whole, so a row cannot pass by being refused for a different bound than the one
      // it aims at.
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

// A document kept whole keeps a repeated member name under a marked name: a record that reads the
// member refuses the document, one that does not reads it.
TEST(Records, AWholeDocumentMarksRepeatedNames) {
  // Turns every outcome into text, the id as digits or the message of the error, so one column of
  // the table can hold both kinds of expectation.
  const auto read_id = [](std::string_view text) -> std::string {
    // A repeated name does not make the document itself unreadable; the refusal comes later, when
    // a record asks for that member.
    auto document = api::json::parse_document(text);
    if (!document) return "unreadable: " + document.error().message();
    try {
      const api::json::Json* object = &*document;
      // Picks the object to read: the value of `x` if the root has one, and then the last element
      // if that is an array. For {"id":1,"x":{"id":2}} it moves to the inner object and gives 2.
      // The pointer refers into `document`, which lives until the lambda returns.
      if (object->is_object() && object->contains("x")) object = &object->at("x");
      if (object->is_array()) object = &object->back();
      // required_int reports a marked member by throwing, not through a result, hence the try
      // block around it.
      return std::to_string(api::json::Object(*object, "Record").required_int("id"));
    } catch (const api::json::ReadError& e) {
      return e.what();
    }
  };
  const struct {
    const char* what;
    const char* text;
    const char* id;
  } table[] = {
      {"once", R"({"id":1,"b":2})", "1"},
      {"repeated", R"({"id":1,"id":2})", "duplicate field `id` in Record"},
      {"three times", R"({"id":1,"id":2,"id":3})", "duplicate field `id` in Record"},
      {"another member repeated", R"({"a":1,"id":2,"a":[{"a":1,"a":2}]})", "2"},
      {"spelt with an escape", R"({"id":1,"\u0069d":2})", "duplicate field `id` in Record"},
      {"in a nested object", R"({"x":{"id":1,"b":0,"id":2}})", "duplicate field `id` in Record"},
      {"in an object in an array", R"([{"id":1},{"id":1,"id":1}])", "duplicate field `id` in Record"},
      {"the same name in two objects", R"({"id":1,"x":{"id":2}})", "2"},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read_id(c.text), c.id);
  }
}

TEST(Records, EveryDocumentHoldsABoundedNumberOfValues) {
  // Containers count as well as their contents: the array and its three numbers make four, which
  // is just allowed.
  EXPECT_TRUE(api::json::parse_document("[1,2,3]", 4).ok());
  auto refused = api::json::parse_document("[1,2,3]", 3);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "more than 3 values");
  // Three nested objects and no scalar at all, refused with a limit of two.
  EXPECT_FALSE(api::json::parse_document(R"({"a":{"b":{}}})", 2).ok());
}

// A string, member name or number longer than any field is refused before it is read, at its
// first byte, whichever record the body is read as; one of the longest allowed is read.
TEST(Records, LongTokensAreRefusedAtTheirStart) {
  // The limit covers the bytes between the quotes, not the quotes themselves, and for a number its
  // sign and point as well: "-0." and kMax - 2 zeros are kMax + 1 bytes, one too many.
  constexpr std::size_t kMax = api::json::kMaxTokenBytes;
  const std::string x(kMax, 'x');
  // Decoded, this is only half as long. If the limit counted decoded characters, the row that adds
  // one more byte to it would be read.
  const std::string escaped_quotes = repeated("\\\"", kMax / 2, "");  // \" as written, kMax bytes
  // Positions count bytes from 1 and point at the first byte of the token, for a string its
  // opening quote. In {"a":1," the second name opens at byte 8. In the row after an escaped
  // backslash, four backslashes stand between quotes at bytes 2 and 7, then a comma, so the number
  // starts at byte 9.
  const struct {
    const char* what;
    std::string body;
    const char* error;  // nullptr: readable
  } table[] = {
      {"string at the limit", "[\"" + x + "\"]", nullptr},
      {"string past it", "[\"" + x + "x\"]", "parse error at byte 2: a string longer than 64 KiB"},
      {"escapes count as written", "[\"" + escaped_quotes + "\"]", nullptr},
      {"escapes past it", "[\"" + escaped_quotes + "x\"]", "parse error at byte 2: a string longer than 64 KiB"},
      {"name at the limit", "{\"" + x + "\":1}", nullptr},
      {"name past it", "{\"a\":1,\"" + x + "x\":1}", "parse error at byte 8: a string longer than 64 KiB"},
      {"number at the limit", "[0." + std::string(kMax - 2, '0') + "]", nullptr},
      {"number past it", "[1,-0." + std::string(kMax - 2, '0') + "]",
       "parse error at byte 4: a number longer than 64 KiB"},
      {"open string past it", "[\"" + x + "x", "parse error at byte 2: a string longer than 64 KiB"},
      // A string ends at a quote after an even run of backslashes; what follows is outside it.
      {"after an escaped backslash", R"(["\\\\",)" + std::string(kMax + 1, '1') + "]",
       "parse error at byte 9: a number longer than 64 KiB"},
      {"after an escaped quote", R"(["\")" + x + R"("])", "parse error at byte 2: a string longer than 64 KiB"},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.what);
    // Uses the default bound on values, which none of these small documents comes near, so only
    // token length can refuse them.
    auto r = api::json::parse_document(c.body);
    if (c.error == nullptr) {
      EXPECT_TRUE(r.ok()) << r.error().message();
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
  // Every answer is read so where it reads the token; where it does not, the token is skipped.
  const std::string body = R"({"data":{"message":")" + x + "x\"}}";
  // In {"data":{"message":" the quote that opens the long string is the twentieth byte.
  const std::string refused = "parse error at byte 20: a string longer than 64 KiB";
  // This record does not list `message`, so the long string is passed over and the first complaint
  // is about what the record lacks.
  EXPECT_EQ(read_api_response<IdentifyResponseData>(body).error().message(),
            "missing field `user` in IdentifyResponseData");
  EXPECT_EQ(read_api_response<api::SyncResponseData>(body).error().message(),
            "missing field `users` in SyncResponseData");
  // The next three records do read `message`, and for them the token's length is reported before
  // any missing field.
  EXPECT_EQ(read_api_response<api::EnrollNfcResponseData>(body).error().message(), refused);
  EXPECT_EQ(read_api_response<api::EnrollFingerprintResponseData>(body).error().message(), refused);
  EXPECT_EQ(read_api_response<api::ErrorResponse>(body).error().message(), refused);
  // Here `message` is looked for at the root. The long one lies inside `data`, which is skipped,
  // so the body is readable and simply has no message.
  const auto top_level = api::read_error_response(body);
  ASSERT_TRUE(top_level.ok()) << top_level.error().message();
  EXPECT_EQ(top_level->message, std::nullopt);
}

// An error quotes a received token by its head only, however long the token.
TEST(Records, ErrorsQuoteTheHeadOfAToken) {
  // The length of the longest quote, 32 characters, taken as a name because the expected texts are
  // built from it.
  const std::string head(32, 'x');
  // Far longer than a quote but still under the 64 KiB token limit; a longer one would be refused
  // at its start and would not reach the errors tested here.
  const std::string long_text(60'000, 'x');
  // Puts 29 bytes in front of `user`, which fixes the columns expected below. With {"name":"
  // behind them the text starts at column 39, so after 28 letters a control character is at column
  // 67. The two closing braces are added even to an open string and become part of it: 38 + 60,000
  // + 2 bytes, and the end is met at column 60041.
  const auto identify = [](const std::string& user) { return R"({"data":{"status":"s","user":)" + user + "}}"; };
  const struct {
    const char* what;
    std::string body;
    // Every row is refused, so there is no null case. Parser errors quote the token with its
    // opening quote, which takes one of the 32 places and leaves 31 letters. A byte note such as
    // <0xC2> takes six: with the quote and 25 letters it ends exactly at 32, with 26 letters it
    // would reach 33 and is left out whole.
    std::string error;
  } table[] = {
      {"a long string for a number", identify(R"({"name":"A","id":")" + long_text + "\"}"),
       "invalid type: string \"" + head + "\u2026\" for field `id`, expected i64"},
      {"a short one stays whole", identify(R"({"name":"A","id":")" + head + "\"}"),
       "invalid type: string \"" + head + "\" for field `id`, expected i64"},
      {"a long string for a record", R"({"data":")" + long_text + "\"}",
       "invalid type: string \"" + head + "\u2026\", expected struct IdentifyResponseData"},
      // The cut falls on a character, never inside one: 31 x and a three-byte character are 32.
      {"a cut after a wide character",
       identify(R"({"name":"A","id":")" + head.substr(1) + "\u20ac" + long_text + "\"}"),
       "invalid type: string \"" + head.substr(1) + "\u20ac\u2026\" for field `id`, expected i64"},
      {"an open string", identify(R"({"name":")" + long_text),
       "parse error at line 1, column 60041: syntax error while parsing value - invalid string: missing closing "
       "quote; last read: '\"" +
           head.substr(1) + "\u2026'"},
      {"a number too large", identify(R"({"name":"A","id":1)" + std::string(400, '0') + "}"),
       "number overflow parsing '1" + std::string(31, '0') + "\u2026'"},
      // The reader writes a control character as a note of eight characters; the cut does not
      // split one.
      {"a control character at the cut", identify(R"({"name":")" + std::string(28, 'x') + "\x01" + long_text),
       "parse error at line 1, column 67: syntax error while parsing value - invalid string: control character "
       "U+0001 (SOH) must be escaped to \\u0001; last read: '\"" +
           std::string(28, 'x') + "\u2026'"},
      // A quote holds whole characters, even where reading stopped at the first byte of one, and
      // writes a byte that begins none as a note: the error's text is valid UTF-8 wherever it goes.
      {"a no-break space where white space may stand", "{\"data\":\xC2\xA0{}}",
       "parse error at line 1, column 9: syntax error while parsing value - unexpected character; expected '[', "
       "'{', or a literal; last read: '\u00A0'"},
      {"a byte order mark after white space", " \xEF\xBB\xBF{}",
       "parse error at line 1, column 2: syntax error while parsing value - unexpected character; expected '[', "
       "'{', or a literal; last read: '\uFEFF'"},
      {"a letter where a value may stand", "{\"data\":\xC3\xA9}",
       "parse error at line 1, column 9: syntax error while parsing value - unexpected character; expected '[', "
       "'{', or a literal; last read: '\u00E9'"},
      {"a four-byte character after a literal", "{\"data\":nul\xF0\x9F\x98\x80}",
       "parse error at line 1, column 12: syntax error while parsing value - invalid literal; last read: "
       "'nul\U0001F600'"},
      {"an invalid byte inside a string", identify(R"({"name":"A)" + std::string("\xC2") + R"(B","id":1})"),
       "parse error at line 1, column 41: syntax error while parsing value - invalid string: ill-formed UTF-8 byte; "
       "last read: '\"A<0xC2>B'"},
      {"a character cut short inside a string", identify(R"({"name":"A)" + std::string("\xE2\x82") + R"(B","id":1})"),
       "parse error at line 1, column 42: syntax error while parsing value - invalid string: ill-formed UTF-8 byte; "
       "last read: '\"A<0xE2><0x82>B'"},
      {"an invalid byte before a whole character",
       identify(R"({"name":"A)" + std::string("\xC2\xC3\xA9") + R"(","id":1})"),
       "parse error at line 1, column 41: syntax error while parsing value - invalid string: ill-formed UTF-8 byte; "
       "last read: '\"A<0xC2>\u00E9'"},
      {"a string cut short in a character", R"({"data":")" + std::string("\xE2\x82"),
       "parse error at line 1, column 12: syntax error while parsing value - invalid string: ill-formed UTF-8 byte; "
       "last read: '\"<0xE2><0x82>'"},
      {"an invalid byte where a value may stand", "{\"data\":\xFF}",
       "parse error at line 1, column 9: syntax error while parsing value - unexpected character; expected '[', "
       "'{', or a literal; last read: '<0xFF>'"},
      // A note counts as its length: one that just fits, and one that would not.
      {"a byte note at the cut", identify(R"({"name":")" + std::string(25, 'x') + "\xC2" + long_text),
       "parse error at line 1, column 65: syntax error while parsing value - invalid string: ill-formed UTF-8 byte; "
       "last read: '\"" +
           std::string(25, 'x') + "<0xC2>\u2026'"},
      {"a byte note past the cut", identify(R"({"name":")" + std::string(26, 'x') + "\xC2" + long_text),
       "parse error at line 1, column 66: syntax error while parsing value - invalid string: ill-formed UTF-8 byte; "
       "last read: '\"" +
           std::string(26, 'x') + "\u2026'"},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.what);
    auto r = read_api_response<IdentifyResponseData>(c.body);
    ASSERT_FALSE(r.ok());
    // The whole text is compared, since the place of the cut is what matters.
    EXPECT_EQ(r.error().message(), c.error);
    // The messages quote received bytes, some of them ill-formed, so validity is checked
    // separately from the expected text.
    EXPECT_TRUE(core::is_valid_utf8(r.error().message())) << testing::PrintToString(r.error().message());
  }
}

TEST(Records, ErrorBodies) {
  // A message that is null and one that is absent, in the next line, both leave the field empty; a
  // message of another type, such as 5, makes the body unreadable.
  EXPECT_EQ(read_api_response<api::ErrorResponse>(R"({"data":{"message":null}})")->data.message, std::nullopt);
  EXPECT_EQ(read_api_response<api::ErrorResponse>(R"({"data":{}})")->data.message, std::nullopt);
  EXPECT_EQ(read_api_response<api::ErrorResponse>(R"({"data":{"message":"m"}})")->data.message, "m");
  // This record wants its `data` member, so a message at the root does not do. read_error_response
  // below is the reader for that shape.
  EXPECT_FALSE(read_api_response<api::ErrorResponse>(R"({"message":"x"})").ok());
  EXPECT_FALSE(read_api_response<api::ErrorResponse>(R"({"data":{"message":5}})").ok());
  EXPECT_EQ(api::read_error_response(R"({"message":"abc"})")->message, "abc");
  // Even with no required member, the body has to be an object.
  EXPECT_FALSE(api::read_error_response("[]").ok());
}

// Both enrolment records need their message, and the id may not be null; the fingerprint bodies
// break one of these rules each.
TEST(Records, EnrolmentAnswers) {
  auto nfc = read_api_response<api::EnrollNfcResponseData>(R"({"data":{"message":"ok","auth_method_id":5}})");
  ASSERT_TRUE(nfc.ok());
  EXPECT_EQ(nfc->data.auth_method_id, 5);
  EXPECT_FALSE(read_api_response<api::EnrollFingerprintResponseData>(R"({"data":{"auth_method_id":5}})").ok());
  EXPECT_FALSE(
      read_api_response<api::EnrollFingerprintResponseData>(R"({"data":{"message":"ok","auth_method_id":null}})").ok());
}

TEST(JsonWriter, CompactBodiesInMemberOrder) {
  api::JsonObjectWriter writer;
  // Negative on purpose: the id is written as a signed number.
  api::write_user_id_field(writer, -42);
  writer.text("nfc_uid", std::string("a\"\\/\b\f\n\r\t\x01\x1f\x7f\xC3\xA4\xFF", 15))
      .unsigned_integer("slot_id", 65535);
  // finish() is called on an rvalue, so the writer is given up here and not used again.
  EXPECT_EQ(std::move(writer).finish(),
            "{\"user_id\":-42,\"nfc_uid\":\"a\\\"\\\\/"
            "\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xC3\xA4\xEF\xBF\xBD\",\"slot_id\":65535}");
  // With no member written, the result is still a complete object.
  EXPECT_EQ(api::JsonObjectWriter().finish(), "{}");
}

}  // namespace
