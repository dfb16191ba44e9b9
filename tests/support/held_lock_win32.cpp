// The Windows form of held_lock.cpp: a handle of its own, opened in the deny-none share mode, with
// an exclusive LockFileEx lock over every offset, as a live copy locks its temporary. Locks are
// the handle's, so another handle of the same process meets it as another process's would.
#include "support/held_lock.hpp"

#include <cstdint>

#include "support/win32_child.hpp"

namespace vornak::test {

namespace {

constexpr std::uint64_t ALL_OFFSETS = std::uint64_t{1} << 63;

}  // namespace

HeldLock::HeldLock(const std::string& path) : fd_(-1) {
  const HANDLE file = CreateFileW(win32::wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  OVERLAPPED from{};
  held_ = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                     static_cast<DWORD>(ALL_OFFSETS & 0xFFFFFFFFU),
                     static_cast<DWORD>(ALL_OFFSETS >> 32), &from);
  handle_ = file;
}

HeldLock::~HeldLock() {
  if (handle_ == nullptr) return;
  const HANDLE file = static_cast<HANDLE>(handle_);
  if (held_) {
    OVERLAPPED from{};
    UnlockFileEx(file, 0, static_cast<DWORD>(ALL_OFFSETS & 0xFFFFFFFFU),
                 static_cast<DWORD>(ALL_OFFSETS >> 32), &from);
  }
  CloseHandle(file);
}

}  // namespace vornak::test
