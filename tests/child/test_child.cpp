// The tests' own child program on Windows, which has no /bin/sh to start: what the process
// helpers need a second process for.
//
//   test_child hold-lock PATH OFFSET LENGTH HOLD_MS
//       opens PATH in the deny-none share mode, asks for an exclusive LockFileEx lock (the DOS
//       lock) on [OFFSET, OFFSET + LENGTH) without waiting (a LENGTH of 0: to the end and past
//       it), writes 'y' or 'n' on standard output, keeps the lock for HOLD_MS milliseconds, and
//       unlocks it before it closes the file: Windows frees a closed handle's locks only later.
//   test_child echo-args WORD...
//       each WORD as the program took it (the OEM code page's bytes of the wide command line),
//       each followed by a LF, in binary mode.
//   test_child exchange ERR_BYTES STATUS
//       copies standard input to standard output, then writes ERR_BYTES NUL bytes on standard
//       error, and exits with STATUS; binary mode.
//   test_child lines
//       "one\n", "two\r\n" and a bare "\r" in text mode, as the programs write their lines.
//   test_child pwd
//       the current directory and a LF.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string oem(const wchar_t* text) {
  const int bytes = WideCharToMultiByte(CP_OEMCP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes > 0 ? bytes : 1), '\0');
  WideCharToMultiByte(CP_OEMCP, 0, text, -1, out.data(), bytes, nullptr, nullptr);
  out.resize(out.size() - 1);
  return out;
}

std::wstring wide(const std::string& text) {
  const int count = MultiByteToWideChar(CP_OEMCP, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(count > 0 ? count : 1), L'\0');
  MultiByteToWideChar(CP_OEMCP, 0, text.c_str(), -1, out.data(), count);
  out.resize(out.size() - 1);
  return out;
}

void put(const std::string& bytes, std::FILE* stream) {
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::fflush(stream);
}

int hold_lock(const std::vector<std::string>& words) {
  if (words.size() != 5) return 2;
  const std::uint64_t offset = std::stoull(words[2]);
  std::uint64_t length = std::stoull(words[3]);
  if (length == 0) length = (std::uint64_t{1} << 63) - offset;
  const unsigned long hold_ms = std::stoul(words[4]);
  const HANDLE file = CreateFileW(wide(words[1]).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFU);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const DWORD low = static_cast<DWORD>(length & 0xFFFFFFFFU);
  const DWORD high = static_cast<DWORD>(length >> 32);
  const bool granted =
      file != INVALID_HANDLE_VALUE &&
      LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, low, high, &at);
  put(granted ? "y" : "n", stdout);
  if (granted) {
    Sleep(hold_ms);
    UnlockFileEx(file, 0, low, high, &at);
  }
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return 0;
}

int exchange(const std::vector<std::string>& words) {
  if (words.size() != 3) return 2;
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
    std::fwrite(buffer, 1, got, stdout);
  std::fflush(stdout);
  put(std::string(std::stoul(words[1]), '\0'), stderr);
  return std::stoi(words[2]);
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** wide_words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> words;
  for (int i = 1; i < count; ++i) words.push_back(oem(wide_words[i]));
  LocalFree(wide_words);
  if (words.empty()) return 2;
  const std::string& command = words[0];
  if (command == "lines") {
    std::fputs("one\ntwo\r\n\r", stdout);
    return 0;
  }
  (void)_setmode(_fileno(stdin), _O_BINARY);
  (void)_setmode(_fileno(stdout), _O_BINARY);
  (void)_setmode(_fileno(stderr), _O_BINARY);
  if (command == "hold-lock") return hold_lock(words);
  if (command == "exchange") return exchange(words);
  if (command == "echo-args") {
    for (std::size_t i = 1; i < words.size(); ++i) put(words[i] + "\n", stdout);
    return 0;
  }
  if (command == "pwd") {
    wchar_t directory[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, directory);
    put(oem(directory) + "\n", stdout);
    return 0;
  }
  return 2;
}
