// What the Windows forms of the process helpers share: a child started with the three standard
// handles given, and the OEM code page's bytes (the programs' arguments and names) as UTF-16.
#pragma once

#if defined(_WIN32)

#include <windows.h>

#include <string>
#include <vector>

namespace vornak::test::win32 {

std::wstring wide(const std::string& oem_text);

// The child's process handle, for the caller to wait for and close; the three handles must be
// inheritable. Throws std::system_error when it cannot be started. One child starts at a time,
// so that the handles made inheritable for it reach no other.
HANDLE start_child(const std::vector<std::string>& argv, const std::string& working_directory,
                   HANDLE in, HANDLE out, HANDLE err);

// Waits for the child to end; its exit code, or -1.
int exit_status(HANDLE process);

}  // namespace vornak::test::win32

#endif
