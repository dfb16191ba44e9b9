// What a test of something that only Linux has says on Windows: it is skipped there with its
// reason, one of these, so that the skipped tests of a run can be told apart by what they need.
#pragma once

#include <gtest/gtest.h>

namespace vornak::test {

// Whether the tests run on Windows, for a table that leaves out the rows of what Linux alone has.
#if defined(_WIN32)
inline constexpr bool WINDOWS = true;
#else
inline constexpr bool WINDOWS = false;
#endif

}  // namespace vornak::test

namespace vornak::test::linux_only {

inline constexpr const char* SIGNALS =
    "signals (SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGSTOP); Windows stops a run with Ctrl-C or "
    "Ctrl-Break from a console, which the tests' children have none of";
inline constexpr const char* DESCRIPTORS =
    "descriptors 0-2 closed at the start; a Windows program has no C library descriptors to lose, "
    "and the Win32 seam hands out none";
inline constexpr const char* OWNERSHIP =
    "file owners, modes, the umask and runs as another user; a Windows file takes its "
    "directory's permissions";
inline constexpr const char* DEVICES = "FIFOs and Linux's device files in place of files";
inline constexpr const char* FILE_SIZE_LIMIT =
    "a file size limit (RLIMIT_FSIZE) to make a write fail part-way";
inline constexpr const char* SYMBOLIC_LINKS =
    "symbolic links; wine's CreateSymbolicLinkW says it made one and makes none";
inline constexpr const char* CONTROL_BYTES_IN_NAMES =
    "file names with control bytes, which a Windows name cannot hold";
inline constexpr const char* POSIX_SHELL = "the child is /bin/sh, or a shell script of the package";
inline constexpr const char* SYSTEMD_UNITS =
    "systemd's units, which the Windows build does not install";

}  // namespace vornak::test::linux_only

#if defined(_WIN32)
#define VORNAK_SKIP_ON_WINDOWS(reason) GTEST_SKIP() << "Linux only: " << (reason)
#else
#define VORNAK_SKIP_ON_WINDOWS(reason) static_cast<void>(0)
#endif
