/*
 * Calls start_up inside the test process with an argv built from the given strings, and returns
 * its status with the captured output.
 */
#include "support/in_process_run.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "driver/run_report.hpp"
#include "driver/startup.hpp"
#include "msgbase/error_hook.hpp"

namespace vornak::test {

InProcessResult run_in_process(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv{"vornak"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  // The closing null pointer is not counted: one argument makes three elements and an argc of 2.
  argv.push_back(nullptr);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Stays 1 when a FatalError leaves start_up before it returns a status.
  int status = 1;
  try {
    status = start_up(static_cast<int>(argv.size() - 1), argv.data());
  } catch (const FatalError& failure) {
    std::fputs(failure.what(), stdout);  // as main() writes it
    tell_failure_detail(failure);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  InProcessResult result{status, ::testing::internal::GetCapturedStdout(), {}};
  result.err = ::testing::internal::GetCapturedStderr();
  return result;
}

}  // namespace vornak::test
