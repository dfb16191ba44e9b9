#include "msgbase/error_hook.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace vornak {
namespace {

std::optional<FailureDetail> detail_of_failure(const char* text) {
  try {
    error_hook("%s", text);
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), text);
    return e.detail;
  }
  ADD_FAILURE() << "error_hook returned";
  return std::nullopt;
}

TEST(ErrorHook, DefaultRoutineThrowsTheTextAsFormatted) {
  try {
    error_hook("Unable to open: %s\n", "A%B.TIC");
    FAIL() << "error_hook returned";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "Unable to open: A%B.TIC\n");
  }
}

// The note of the failed file operation goes with the failure that reports it, and with no later
// one: a judgement of the run's own that follows has nothing of it.
TEST(ErrorHook, DefaultRoutineHandsOnTheNoteOfTheFailedOperationOnce) {
  note_failure("/srv/bbs/MWORK/M0001.TXT", "Is a directory");
  const std::optional<FailureDetail> detail =
      detail_of_failure("Unable to open: Conference TXT file");
  ASSERT_TRUE(detail.has_value());
  EXPECT_EQ(detail->text(), "/srv/bbs/MWORK/M0001.TXT: Is a directory");
  EXPECT_FALSE(detail_of_failure("Invalid conference number!\n").has_value());

  note_failure("/srv/bbs/MWORK/M0001.PTR", "No such file or directory");
  forget_failure();  // a missing file that is then created is no failure
  EXPECT_FALSE(detail_of_failure("Conference 1 is full").has_value());
}

[[noreturn]] void routine_of_a_test(const char*, ...) {
  throw 42;
}

// A routine installed in place of the default one is called as before and leaves the note alone.
TEST(ErrorHook, AnInstalledRoutineReplacesTheDefault) {
  const ScopedErrorHook installed(routine_of_a_test);
  note_failure("/srv/bbs/SYSDAT1.DAT", "Permission denied");
  EXPECT_THROW(error_hook("Unable to open: SYSDAT1.DAT"), int);
  EXPECT_TRUE(take_failure().has_value());
}

}  // namespace
}  // namespace vornak
