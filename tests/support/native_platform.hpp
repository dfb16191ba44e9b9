// The real platform of the system that the tests run on, for the test doubles that stand in for a
// part of it and leave the rest real.
#pragma once

#if defined(_WIN32)
#include "platform/win32_platform.hpp"
#else
#include "platform/posix_platform.hpp"
#endif

namespace vornak::test {

#if defined(_WIN32)
using NativePlatform = platform::Win32Platform;
#else
using NativePlatform = platform::PosixPlatform;
#endif

}  // namespace vornak::test
