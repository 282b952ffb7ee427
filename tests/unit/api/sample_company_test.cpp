// The dev-server's sample company spoken to by the real client.
#include <gtest/gtest.h>

#include "api_test_support.h"
#include "support/fake_server/sample_company.h"

namespace api_test {
namespace {

// Routes the fake server's requests to a sample company that expects kApiKey, then drives the real
// client through one continuous working session. The steps of the single test build on each other:
// a start changes what the next start gets, the sync fills the cache that the offline lookup
// reads, and an enrolment makes a card or finger identifiable. Reordering them changes the
// expected answers.
class SampleCompanyTest : public ApiTest {
 protected:
  void SetUp() override { server_.set_handler(company_.handler()); }
  fake_server::SampleCompany company_{kApiKey};
};

TEST_P(SampleCompanyTest, IdentifyBookSyncAndEnrolAgainstTheSampleCompany) {
  EXPECT_TRUE(client_->check_connection());

  auto by_card = client_->identify("nfc", "04A1B2C3");
  ASSERT_TRUE(by_card.ok()) << by_card.error().report();
  EXPECT_EQ(*by_card, (api::IdentifiedUser{"1", "Anna Becker", "", "stopped"}));
  auto by_pin = client_->identify("pin", fake_server::pin_digest("3456"));
  ASSERT_TRUE(by_pin.ok());
  EXPECT_EQ(by_pin->user_name, "Lena Hoffmann");
  EXPECT_EQ(client_->identify("nfc", "FFFFFFFF").error().message(), "Mitarbeiter nicht gefunden");

  // The first start leaves employee 1 clocked in, so the same booking again is refused with the
  // company's own message.
  EXPECT_TRUE(client_->time_action("start", "1").ok());
  auto twice = client_->time_action("start", "1");
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error().message(), "Bereits eingestempelt");

  ASSERT_TRUE(client_->sync_users().ok());
  EXPECT_EQ(reader_.value("SELECT COUNT(*) FROM users"), "5");
  EXPECT_EQ(reader_.value("SELECT status FROM users WHERE id = 1"), "running");
  // Looked up in the local database, not over HTTP, so it succeeds only once the sync has stored
  // the PIN.
  auto offline = db_->find_user_by_identifier("pin", fake_server::pin_digest("5678"), std::string(kTerminalId));
  ASSERT_TRUE(offline.ok() && offline->has_value());
  EXPECT_EQ((*offline)->name, "Sofia Rossi");

  // Enrolled in lower case, then refused and identified in upper case: both spellings count as one
  // card.
  auto enrolled = client_->enroll_nfc(4, "aabbccdd");
  ASSERT_TRUE(enrolled.ok()) << enrolled.error().report();
  EXPECT_EQ(client_->enroll_nfc(5, "AABBCCDD").error().message(), "Diese NFC-Karte ist bereits registriert");
  EXPECT_EQ(client_->identify("nfc", "AABBCCDD")->user_name, "Murat Yilmaz");
  EXPECT_TRUE(client_->enroll_fingerprint(4, 9).ok());
  EXPECT_EQ(client_->identify("fingerprint", "9")->user_id, "4");

  // Only the key differs from the fixture's configuration, so the refusal comes from the key and
  // not from the card, which was identified above.
  auto wrong_key = client_config(server_);
  wrong_key.api_key = "other";
  EXPECT_EQ(make_client(wrong_key, db_)->identify("nfc", "04A1B2C3").error().message(),
            "Authentifizierung fehlgeschlagen");
}

INSTANTIATE_TEST_SUITE_P(Schemes, SampleCompanyTest, testing::Values(Scheme::http), scheme_name);

}  // namespace
}  // namespace api_test
