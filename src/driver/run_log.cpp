#include "driver/run_log.hpp"

#include <cstdio>
#include <cstdlib>

namespace vornak {

RunLog::~RunLog() {
  if (fd_ >= 0) platform::current().close_file(fd_);
}

int RunLog::open(const std::string& path) {
  const int fd = platform::current().open_file(path, platform::OpenKind::append_only);
  if (fd < 0) return -fd;
  if (fd_ >= 0) platform::current().close_file(fd_);
  fd_ = fd;
  return 0;
}

void RunLog::write(std::string_view event) {
  if (fd_ < 0) return;
  platform::Platform& os = platform::current();
  const std::string line = log_line_start(os.local_time(), os.process_id()) + escaped(event) + '\n';
  os.append(fd_, line.data(), line.size());
}

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte == 0x7F) {
      char code[5];
      std::snprintf(code, sizeof code, "\\x%02X", byte);
      out += code;
    } else {
      out += c;
    }
  }
  return out;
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
