// The one replaceable routine through which the message base and the poster report a failure
// that ends the run. The default routine, fatal_error, formats the text and throws FatalError;
// main() writes the text to standard output exactly as formatted and exits with status 1, after
// the destructors of the base state have closed every file (that is base_close).
#pragma once

#include <stdexcept>
#include <string>

#define VORNAK_PRINTF(format_index, first_value) \
  __attribute__((format(printf, format_index, first_value)))

namespace vornak {

struct FatalError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Formats without a fixed limit and throws FatalError with the text.
[[noreturn]] void fatal_error(const char* format, ...) VORNAK_PRINTF(1, 2);

class ErrorHook {
 public:
  using Routine = void (*)(const char* format, ...);

  // Formats the message once and hands the text to the routine as "%s", so that a "%" in a
  // value is printed as it stands. The routine must not return; should one do so anyway, the
  // process aborts rather than go on as though the failed operation had succeeded.
  [[noreturn]] void operator()(const char* format, ...) const VORNAK_PRINTF(2, 3);

  Routine routine = fatal_error;
};

extern ErrorHook error_hook;

// Installs another routine for the lifetime of the object (tests).
class ScopedErrorHook {
 public:
  explicit ScopedErrorHook(ErrorHook::Routine routine);
  ~ScopedErrorHook();
  ScopedErrorHook(const ScopedErrorHook&) = delete;
  ScopedErrorHook& operator=(const ScopedErrorHook&) = delete;

 private:
  ErrorHook::Routine previous_;
};

}  // namespace vornak
