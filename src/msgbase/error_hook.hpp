// The one replaceable routine through which the message base and the poster report a failure
// that ends the run. The default routine, fatal_error, formats the text and throws FatalError;
// main() writes the text to standard output exactly as formatted and exits with status 1, after
// the destructors of the base state have closed every file (that is base_close).
//
// The texts on standard output name a file the BBS's way ("Unable to open: Conference TXT file")
// and never say why; batch jobs look for them letter for letter, so they stay. What the system
// said goes beside them: the layer that meets a failed open, transfer or lock notes the path and
// the reason, and fatal_error hands that note on with the text.
#pragma once

#include <cstdarg>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#if defined(__MINGW32__)
// mingw-w64's C++ library formats as C99 does (%zu), and GCC names that archetype gnu_printf
// there: its printf is Microsoft's.
#define VORNAK_PRINTF(format_index, first_value) \
  __attribute__((format(gnu_printf, format_index, first_value)))
#else
#define VORNAK_PRINTF(format_index, first_value) \
  __attribute__((format(printf, format_index, first_value)))
#endif

namespace vornak {

// What failed and why: "/srv/bbs/MWORK/M0001.TXT" and "Is a directory".
struct FailureDetail {
  std::string path;
  std::string reason;

  // "path: reason", as standard error and the log show it.
  std::string text() const { return path + ": " + reason; }
};

struct FatalError : std::runtime_error {
  using std::runtime_error::runtime_error;
  FatalError(const std::string& text, std::optional<FailureDetail> failure)
      : std::runtime_error(text), detail(std::move(failure)) {}

  // Set when the failure came from a file operation; a judgement of the run's own ("Invalid
  // conference number!") has none, since its text says all there is.
  std::optional<FailureDetail> detail;
};

// The note of the last file operation that failed, for the fatal report that may follow. Each
// open, transfer and lock of the shared-file layer forgets the note when it starts, so a note
// always describes the last operation; a caller that lets a failure pass (a missing file that is
// then created) forgets it too.
void note_failure(std::string path, std::string reason);
void forget_failure();
// The note, once: it is forgotten as it is taken.
std::optional<FailureDetail> take_failure();

// The text that format and args give, measured first so that no length limits it; nothing when
// the C library cannot apply the format (an encoding error). args is consumed as by vsnprintf.
std::optional<std::string> formatted(const char* format, std::va_list args);

// Formats without a fixed limit and throws FatalError with the text and the note of the failed
// file operation, if one is held.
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
