/*
 * Checks that make_path puts exactly one slash between directory and name, even for an empty
 * directory, and leaves percent signs alone.
 */
#include "platform/path.hpp"

#include <gtest/gtest.h>

namespace vornak::platform {
namespace {

TEST(MakePath, JoinsWithOneSeparator) {
  EXPECT_EQ(make_path("/bbs", "USERS.DAT"), "/bbs/USERS.DAT");
  EXPECT_EQ(make_path("/bbs/", "USERS.DAT"), "/bbs/USERS.DAT");
  EXPECT_EQ(make_path("", "USERS.DAT"), "/USERS.DAT");
  EXPECT_EQ(make_path("/100%", "A"), "/100%/A");
}

}  // namespace
}  // namespace vornak::platform
