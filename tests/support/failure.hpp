// The text with which error_hook ended an action, for tests of the failure paths.
#pragma once

#include <functional>
#include <string>

namespace vornak::test {

// What the action's failure reported (the default routine throws it as FatalError), or an empty
// string when the action ran through.
std::string failure_of(const std::function<void()>& action);

}  // namespace vornak::test
