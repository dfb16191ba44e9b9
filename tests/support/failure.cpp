/*
 * Runs an action and turns a FatalError into its text; exceptions of other types pass through to
 * the caller.
 */
#include "support/failure.hpp"

#include "msgbase/error_hook.hpp"

namespace vornak::test {

std::string failure_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const FatalError& failure) {
    return failure.what();
  }
  return "";
}

}  // namespace vornak::test
