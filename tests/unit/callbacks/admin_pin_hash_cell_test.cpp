/*
 * Checks that the cell for the admin PIN hash starts empty and returns a newly set value at once.
 */
#include <gtest/gtest.h>

#include <string>

#include "callbacks/admin_pin_hash_cell.h"

namespace {

TEST(AdminPinHashCell, ChangeIsInForceAtOnce) {
  callbacks::AdminPinHashCell empty;
  EXPECT_FALSE(empty.get());
  callbacks::AdminPinHashCell cell(std::string("old"));
  cell.set(std::string("new"));
  EXPECT_EQ(cell.get(), "new");
}

}  // namespace
