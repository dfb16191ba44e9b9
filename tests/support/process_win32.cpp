// The Windows form of process.cpp: CreateProcessW, with anonymous pipes for the three standard
// handles. The arguments are bytes in the OEM code page, as the programs take them back from the
// wide command line (see take_command_line), and are quoted as CommandLineToArgvW splits them.
#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "support/process.hpp"
#include "support/win32_child.hpp"

namespace vornak::test {

namespace {

[[noreturn]] void throw_last_error(const std::string& what) {
  throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

// One word of a command line, as CommandLineToArgvW gives it back: in quotes when it holds a blank
// or a quote or is empty; a quote escaped with a backslash, and the backslashes before a quote
// (or before the closing one) doubled.
std::wstring quoted(const std::wstring& word) {
  if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) return word;
  std::wstring out = L"\"";
  for (auto at = word.begin();; ++at) {
    std::size_t backslashes = 0;
    while (at != word.end() && *at == L'\\') {
      ++at;
      ++backslashes;
    }
    if (at == word.end()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    out.append(*at == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    out.push_back(*at);
  }
  out.push_back(L'"');
  return out;
}

std::wstring command_line(const std::vector<std::string>& argv) {
  std::wstring line;
  for (const std::string& word : argv) {
    if (!line.empty()) line.push_back(L' ');
    line += quoted(win32::wide(word));
  }
  return line;
}

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE* out() { return &handle_; }
  void close() {
    if (valid()) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// A pipe whose child's end alone is inherited.
struct Pipe {
  Handle read;
  Handle write;
  explicit Pipe(bool child_reads) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(read.out(), write.out(), &inherit, 0)) throw_last_error("CreatePipe");
    SetHandleInformation(child_reads ? write.get() : read.get(), HANDLE_FLAG_INHERIT, 0);
  }
};

// The tests start their children from one thread; the lock only keeps a second thread's
// inheritable handles out of a child if one ever does.
std::mutex starting;

// The children of start_process, by pid, until they are waited for.
std::mutex children_lock;
std::map<int, HANDLE> children;

HANDLE child_handle(int pid) {
  const std::lock_guard<std::mutex> listed(children_lock);
  const auto found = children.find(pid);
  return found == children.end() ? nullptr : found->second;
}

void drain(HANDLE from, std::string& sink) {
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) sink.append(buffer, got);
}

// Every CR LF as the LF that a program in text mode wrote: the exact inverse of text mode's
// translation, so that a CR the program wrote itself stays.
std::string written_lines(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

}  // namespace

namespace win32 {

std::wstring wide(const std::string& oem_text) {
  if (oem_text.empty()) return {};
  const int size = static_cast<int>(oem_text.size());
  const int count = MultiByteToWideChar(CP_OEMCP, 0, oem_text.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(count), L'\0');
  MultiByteToWideChar(CP_OEMCP, 0, oem_text.data(), size, out.data(), count);
  return out;
}

HANDLE start_child(const std::vector<std::string>& argv, const std::string& working_directory,
                   HANDLE in, HANDLE out, HANDLE err) {
  if (argv.empty()) throw std::invalid_argument("run_process: no program given");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  std::wstring line = command_line(argv);
  const std::wstring program = wide(argv[0]);
  const std::wstring directory = wide(working_directory);
  PROCESS_INFORMATION child{};
  const std::lock_guard<std::mutex> one_at_a_time(starting);
  // Under wine a start now and then fails with ERROR_INTERNAL_ERROR while the server is busy
  // tearing down a process that was just terminated (the kill trials): that one is tried again a
  // few times, a moment apart; any other failure (no such program) is told at once.
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       directory.empty() ? nullptr : directory.c_str(), &startup, &child))
      break;
    if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == 5)
      throw_last_error("cannot start " + argv[0]);
    Sleep(200);
  }
  CloseHandle(child.hThread);
  return child.hProcess;
}

int exit_status(HANDLE process) {
  WaitForSingleObject(process, INFINITE);
  DWORD status = 0;
  if (!GetExitCodeProcess(process, &status)) return -1;
  return static_cast<int>(status);
}

}  // namespace win32

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& stdin_bytes,
                          const std::string& working_directory) {
  return run_process(argv, stdin_bytes, working_directory, ChildOutput::lines);
}

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& stdin_bytes,
                          const std::string& working_directory, const ChildLimits& limits) {
  if (limits.file_size || limits.user_id)
    throw std::logic_error("run_process: Windows has no file size limit nor a user to run as");
  return run_process(argv, stdin_bytes, working_directory, ChildOutput::lines);
}

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& stdin_bytes,
                          const std::string& working_directory, ChildOutput output) {
  Pipe in(true), out(false), err(false);
  Handle process(
      win32::start_child(argv, working_directory, in.read.get(), out.write.get(), err.write.get()));
  in.read.close();
  out.write.close();
  err.write.close();
  // Each stream has a thread of its own, so that neither side waits for the other however much
  // the child writes before it reads, or if it stops reading.
  ProcessResult result{0, {}, {}};
  std::thread feeder([&] {
    std::size_t sent = 0;
    while (sent < stdin_bytes.size()) {
      DWORD put = 0;
      const auto size = static_cast<DWORD>(std::min<std::size_t>(stdin_bytes.size() - sent, 65536));
      if (!WriteFile(in.write.get(), stdin_bytes.data() + sent, size, &put, nullptr)) break;
      sent += put;
    }
    in.write.close();
  });
  std::thread errors([&] { drain(err.read.get(), result.err); });
  drain(out.read.get(), result.out);
  errors.join();
  feeder.join();
  result.exit_status = win32::exit_status(process.get());
  if (output == ChildOutput::lines) {
    result.out = written_lines(result.out);
    result.err = written_lines(result.err);
  }
  return result;
}

int start_process(const std::vector<std::string>& argv, const std::string& output_path) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const std::wstring output = output_path == "/dev/null" ? L"NUL" : win32::wide(output_path);
  const Handle in(CreateFileW(L"NUL", GENERIC_READ, share, &inherit, OPEN_EXISTING, 0, nullptr));
  const Handle out(
      CreateFileW(output.c_str(), GENERIC_WRITE, share, &inherit, CREATE_ALWAYS, 0, nullptr));
  if (!in.valid() || !out.valid()) throw_last_error("cannot open the output of " + argv.at(0));
  const HANDLE process = win32::start_child(argv, {}, in.get(), out.get(), out.get());
  const int pid = static_cast<int>(GetProcessId(process));
  const std::lock_guard<std::mutex> listed(children_lock);
  children[pid] = process;
  return pid;
}

// 128 + SIGKILL, as a killed child's status reads on Linux.
const int KILLED_STATUS = 128 + 9;

int wait_for_process(int pid) {
  const HANDLE process = child_handle(pid);
  if (process == nullptr) return -1;
  const int status = win32::exit_status(process);
  CloseHandle(process);
  const std::lock_guard<std::mutex> listed(children_lock);
  children.erase(pid);
  return status;
}

void kill_process(int pid) {
  const HANDLE process = child_handle(pid);
  if (process != nullptr) TerminateProcess(process, static_cast<UINT>(KILLED_STATUS));
}

}  // namespace vornak::test
