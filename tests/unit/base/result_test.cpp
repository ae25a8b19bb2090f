/*
 * Checks Result and Status. A Result holds either a value or the error text given to fail(). A
 * default Status means success. A Result holding a move-only value hands that value out when moved
 * from.
 */
#include "base/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vh {
namespace {

TEST(Result, CarriesValueOrFailure) {
  Result<std::string> good = std::string("value");
  Result<std::string> bad = fail("boom");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(good.value(), "value");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "boom");

  Status done;
  Status broken = fail("broken");
  EXPECT_TRUE(done.ok());
  EXPECT_EQ(broken.error(), "broken");
}

TEST(Result, MovesOutOnlyMovableValues) {
  Result<std::unique_ptr<int>> held = std::make_unique<int>(7);
  std::unique_ptr<int> taken = std::move(held).value();
  EXPECT_EQ(*taken, 7);
}

}  // namespace
}  // namespace vh
