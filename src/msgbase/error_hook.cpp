/*
 * Failures become one finished text here: error_hook formats the message and passes it to the
 * installed routine, by default fatal_error, which throws it. The path and reason travel
 * separately, in a single process-wide note that note_failure overwrites and take_failure empties.
 * The note must therefore be set before the hook is called.
 */
#include "msgbase/error_hook.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vornak {

namespace {

// A format that the C library cannot apply reports an empty text rather than none.
std::string format_text(const char* format, std::va_list args) {
  return formatted(format, args).value_or(std::string());
}

std::optional<FailureDetail> last_failure;

}  // namespace

ErrorHook error_hook;

std::optional<std::string> formatted(const char* format, std::va_list args) {
  // Measuring uses up a list, so it runs on a copy and leaves args fresh for the second pass.
  std::va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length < 0) return std::nullopt;
  // The measured length omits the closing NUL: "abc" gives 3 and needs 4 bytes.
  std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
  std::vsnprintf(buffer.data(), buffer.size(), format, args);
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

void note_failure(std::string path, std::string reason) {
  last_failure = FailureDetail{std::move(path), std::move(reason)};
}

void forget_failure() {
  last_failure.reset();
}

std::optional<FailureDetail> take_failure() {
  std::optional<FailureDetail> taken = std::move(last_failure);
  // A moved-from optional still holds a value, so without this reset a later failure would carry a
  // stale note.
  last_failure.reset();
  return taken;
}

void fatal_error(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = format_text(format, args);
  va_end(args);
  throw FatalError(text, take_failure());
}

void ErrorHook::operator()(const char* format, ...) const {
  std::va_list args;
  va_start(args, format);
  const std::string text = format_text(format, args);
  va_end(args);
  routine("%s", text.c_str());
  std::abort();
}

ScopedErrorHook::ScopedErrorHook(ErrorHook::Routine routine) : previous_(error_hook.routine) {
  error_hook.routine = routine;
}

// Nested objects must end in reverse order, since each restores the routine it found.
ScopedErrorHook::~ScopedErrorHook() {
  error_hook.routine = previous_;
}

}  // namespace vornak
