#include "driver/run_log.hpp"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "driver/standard_output.hpp"
#include "driver/tic_scan.hpp"
#include "platform/case_blind.hpp"
#include "platform/path.hpp"

namespace vornak {

RunLog::~RunLog() {
  close();
}

int RunLog::open(const std::string& path) {
  platform::Platform& os = platform::current();
  std::int64_t length = 0;
  const int fd = os.open_file(path, platform::OpenKind::log_append, &length);
  if (fd < 0) return -fd;
  close();
  fd_ = fd;
  path_ = path;
  // One byte read now, so that a line torn by a full disk in an earlier run does not have this
  // run's first line glued to it. A log that cannot be read is taken to end with its line.
  char last = '\n';
  mid_line_ = length > 0 && os.read_at(fd, &last, 1, length - 1) == 1 && last != '\n';
  return 0;
}

void RunLog::close() {
  if (fd_ >= 0) platform::current().close_file(fd_);
  fd_ = -1;
}

bool RunLog::identity(platform::FileIdentity& identity) const {
  return fd_ >= 0 && platform::current().descriptor_identity(fd_, identity).ok();
}

void RunLog::write(std::string_view event) {
  if (fd_ < 0) return;
  platform::Platform& os = platform::current();
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on a short literal put
  // before a temporary string.
  std::string line = mid_line_ ? "\n" : "";
  line += log_line_start(os.local_time(), os.process_id());
  line += escaped(event);
  line += '\n';
  const long written = os.append(fd_, line.data(), line.size());
  if (written == static_cast<long>(line.size())) {
    mid_line_ = false;
    return;
  }
  if (written > 0) mid_line_ = true;
  if (warned_) return;
  warned_ = true;
  const std::string why = written < 0 ? platform::error_text(static_cast<int>(-written))
                                      : "only " + std::to_string(written) + " of its " +
                                            std::to_string(line.size()) + " bytes were written";
  begin_error_line();
  std::fprintf(stderr, "vornak: warning: --log %s: a line was not written whole: %s\n",
               escaped(path_).c_str(), why.c_str());
}

namespace {

std::string directory_part(const std::string& path) {
  const auto slash = platform::last_separator(path);
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_part(const std::string& path) {
  const auto slash = platform::last_separator(path);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The base's files in bbsmain itself: the system record, and the node's two files that the BBS
// keeps beside it.
bool is_main_directory_file(std::string_view name) {
  const std::string looked_up = platform::strip_trailing_blanks(name);
  for (const std::string_view file : {"SYSDAT1.DAT", "SYSDAT2.DAT", "NODE.DAT"}) {
    if (platform::equal_ignoring_case(looked_up, file)) return true;
  }
  return false;
}

// The two directories of the base and which names in each are the base's.
struct BaseDirectory {
  std::string path;
  bool (*holds)(std::string_view name);
};

std::vector<BaseDirectory> base_directories(const std::string& bbsmain) {
  platform::CaseBlindResolver resolver;
  return {{bbsmain, is_main_directory_file},
          {resolver.resolve(bbsmain, "MWORK"), is_base_file_name}};
}

}  // namespace

std::optional<std::string> log_names_a_base_file(const std::string& path,
                                                 const std::string& bbsmain) {
  platform::Platform& os = platform::current();
  platform::FileIdentity parent;
  if (!os.file_identity(directory_part(path), parent).ok()) return std::nullopt;
  const std::string name = name_part(path);
  for (const BaseDirectory& directory : base_directories(bbsmain)) {
    platform::FileIdentity identity;
    if (os.file_identity(directory.path, identity).ok() && identity == parent &&
        directory.holds(name))
      return "names a file of the message base";
  }
  return std::nullopt;
}

std::optional<std::string> base_file_that_is(const platform::FileIdentity& log,
                                             const std::string& bbsmain) {
  platform::Platform& os = platform::current();
  std::optional<std::string> found;
  for (const BaseDirectory& directory : base_directories(bbsmain)) {
    // A directory that cannot be listed holds no file that the log could be.
    (void)os.list_directory(directory.path, [&](std::string_view name, platform::EntryKind kind) {
      if (found || kind != platform::EntryKind::regular || !directory.holds(name)) return;
      const std::string file = directory.path + "/" + std::string(name);
      platform::FileIdentity identity;
      if (os.file_identity(file, identity).ok() && identity == log) found = file;
    });
    if (found) break;
  }
  return found;
}

std::string log_line_start(const platform::LocalTime& time, int process) {
  const int offset = std::abs(time.utc_offset_minutes);
  char text[80];
  std::snprintf(text, sizeof text,
                "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d vornak[%d]: ", time.year, time.month,
                time.day, time.hour, time.minute, time.second,
                time.utc_offset_minutes < 0 ? '-' : '+', offset / 60, offset % 60, process);
  return text;
}

}  // namespace vornak
