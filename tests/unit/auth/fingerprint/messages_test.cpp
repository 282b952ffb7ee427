/*
 * Checks how an employee id maps to a template slot and an enrolment step number to its name.
 */
#include "auth/fingerprint/messages.h"

#include <gtest/gtest.h>

namespace {

namespace fp = auth::fingerprint;

// Ids 5 and 205 share slot 5. Negative ids get no slot: in C++ -205 % 200 is -5, which is no valid
// slot.
TEST(Slot, EmployeeIdModulo200) {
  struct Case {
    std::int64_t id;
    std::optional<std::uint16_t> slot;
  } cases[] = {
      {0, 0},
      {5, 5},
      {205, 5},
      {199, 199},
      {200, 0},
      {INT64_MAX, static_cast<std::uint16_t>(INT64_MAX % 200)},
      {-1, std::nullopt},
      {-205, std::nullopt},
      {INT64_MIN, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(fp::slot_for_user(c.id), c.slot) << c.id;
}

// Each finger n takes three steps from 3 * (n - 1), so LiftFinger5 is 12 + 2 = 14.
TEST(EnrollStep, NamesFollowTheStepNumbers) {
  EXPECT_EQ(fp::enroll_step_name(0), "WaitingForFinger1");
  EXPECT_EQ(fp::enroll_step_name(5), "LiftFinger2");
  EXPECT_EQ(fp::enroll_step_name(16), "Processing6");
  EXPECT_EQ(fp::enroll_step_name(17), "Storing");
  EXPECT_EQ(fp::enroll_step_name(18), "Complete");
  EXPECT_EQ(fp::enroll_step_name(static_cast<std::uint8_t>(fp::FingerprintEnrollStep::Failed)), "Failed");
  EXPECT_EQ(fp::enroll_step_name(20), "Unknown");
  EXPECT_EQ(static_cast<int>(fp::FingerprintEnrollStep::LiftFinger5), 14);
}

}  // namespace
