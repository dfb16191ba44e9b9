// The Windows form of other_process_lock.cpp. The child is the tests' own helper program
// (test_child hold-lock), which opens the file in the deny-none share mode, asks LockFileEx for an
// exclusive lock without waiting (the DOS lock: mandatory, a conflict is error 33), writes 'y' or
// 'n' on its standard output, keeps the lock for hold_ms, and unlocks before it closes the file.
#include "support/other_process_lock.hpp"

#include <string>
#include <system_error>

#include "support/win32_child.hpp"

namespace vornak::test {

OtherProcessLock::OtherProcessLock(const std::string& path, std::int64_t offset,
                                   std::int64_t length, unsigned hold_ms) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE report_read = nullptr;
  HANDLE report_write = nullptr;
  if (!CreatePipe(&report_read, &report_write, &inherit, 0))
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreatePipe");
  SetHandleInformation(report_read, HANDLE_FLAG_INHERIT, 0);
  const HANDLE none =
      CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherit, OPEN_EXISTING, 0, nullptr);
  HANDLE child = nullptr;
  try {
    child = win32::start_child({VORNAK_TEST_CHILD_BIN, "hold-lock", path, std::to_string(offset),
                                std::to_string(length), std::to_string(hold_ms)},
                               {}, none, report_write, none);
  } catch (...) {
    CloseHandle(report_read);
    CloseHandle(report_write);
    CloseHandle(none);
    throw;
  }
  CloseHandle(report_write);
  CloseHandle(none);
  char got = 'n';
  DWORD read = 0;
  if (!ReadFile(report_read, &got, 1, &read, nullptr) || read != 1) got = 'n';
  CloseHandle(report_read);
  granted_ = got == 'y';
  child_ = static_cast<int>(GetProcessId(child));
  child_handle_ = child;
}

OtherProcessLock::~OtherProcessLock() {
  const HANDLE child = static_cast<HANDLE>(child_handle_);
  (void)win32::exit_status(child);
  CloseHandle(child);
}

}  // namespace vornak::test
