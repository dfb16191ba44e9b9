#include <gtest/gtest.h>

#include "msgbase/error_hook.hpp"

namespace vornak {
namespace {

TEST(ErrorHook, DefaultRoutineThrowsTheTextAsFormatted) {
  try {
    error_hook("Unable to open: %s\n", "A%B.TIC");
    FAIL() << "error_hook returned";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "Unable to open: A%B.TIC\n");
  }
}

}  // namespace
}  // namespace vornak
