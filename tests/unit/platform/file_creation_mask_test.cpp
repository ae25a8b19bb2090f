/*
 * Checks that platform::file_creation_mask reports the process umask for several values and leaves
 * it as it was, since reading the umask means setting it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/file_creation_mask.hpp"

namespace vh {
namespace {

TEST(FileCreationMask, IsTheProcessMaskAndLeavesItAsItWas) {
  const mode_t saved = ::umask(022);
  for (const mode_t mask : {0, 02, 022, 027, 077, 0277, 0777}) {
    ::umask(mask);
    EXPECT_EQ(platform::file_creation_mask(), static_cast<unsigned>(mask)) << std::oct << mask;
    // umask returns the previous mask, so getting mask back shows the query restored it.
    EXPECT_EQ(::umask(mask), mask) << "the mask was changed";
  }
  ::umask(saved);
}

}  // namespace
}  // namespace vh
