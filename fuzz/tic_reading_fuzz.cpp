// The whole reading of one .tic file on any bytes, through the pass's and the poster's own
// functions: the area test, the File-line search and the name rules, then the gathering of the
// message text. The first byte, taken modulo 41, is the length of the area tag (0 to 40 bytes);
// the tag follows, cut at a NUL as a command-line argument would be, and the rest is the file.
//
// The reader opens its file by path, so each input is written to one memory file, made once per
// process, and opened again through /proc/self/fd. The poster's reading does not depend on what
// the pass found, so it runs on every input rather than only on those the pass would hand over.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "driver/message_text.hpp"
#include "driver/poster.hpp"
#include "driver/run_settings.hpp"
#include "driver/tic_pass.hpp"
#include "driver/tic_scan.hpp"
#include "driver/work_buffers.hpp"

// The checks are left out of the coverage, so that the fuzzer is steered by the code under test
// alone and runs at the speed of that code.
#define NOT_COVERED __attribute__((no_sanitize("coverage")))

namespace {

constexpr std::size_t MAX_AREATAG_CHARS = 40;
constexpr std::uint8_t UNTOUCHED = 0xEE;

struct TicFile {
  int fd = -1;
  std::string directory = "/proc/self/fd";
  std::string name;
};

const TicFile& tic_file() {
  static const TicFile file = [] {
    TicFile made;
    made.fd = ::memfd_create("tic_reading_fuzz", MFD_CLOEXEC);
    if (made.fd < 0) {
      std::perror("memfd_create");
      std::abort();
    }
    made.name = std::to_string(made.fd);
    return made;
  }();
  return file;
}

void write_tic_file(const std::uint8_t* bytes, std::size_t length) {
  const int fd = tic_file().fd;
  if (::ftruncate(fd, 0) != 0) std::abort();
  for (std::size_t done = 0; done < length;) {
    const ssize_t wrote = ::pwrite(fd, bytes + done, length - done, static_cast<off_t>(done));
    if (wrote <= 0) std::abort();
    done += static_cast<std::size_t>(wrote);
  }
}

// A name judged plain must name a file in the directory it is looked up in: never the directory
// itself, its parent, another directory or drive, or several files. Lookups and creations drop a
// name's trailing blanks, so those rules hold for the name without them too.
NOT_COVERED void check_plain_name(std::string_view name) {
  if (name.find_first_of(":\\/*?") != std::string_view::npos) __builtin_trap();
  if (name.find('\0') != std::string_view::npos) __builtin_trap();
  if (name.find('\n') != std::string_view::npos) __builtin_trap();
  if (name.size() > vornak::ANNOUNCED_NAME_CHARS) __builtin_trap();
  std::string_view looked_up = name;
  while (!looked_up.empty() && looked_up.back() == ' ') looked_up.remove_suffix(1);
  if (looked_up.empty() || looked_up == "." || looked_up == "..") __builtin_trap();
}

// What the progress line prints: the rest of a chunk, so at most its 32 characters less the five
// dropped, and as a C string nothing behind a NUL; a newline can only end it.
NOT_COVERED void check_chunk_rest(std::string_view rest) {
  if (rest.size() > vornak::TIC_CHUNK_CHARS - 5) __builtin_trap();
  if (rest.find('\0') != std::string_view::npos) __builtin_trap();
  if (rest.find('\r') != std::string_view::npos) __builtin_trap();
  const std::size_t newline = rest.find('\n');
  if (newline != std::string_view::npos && newline + 1 != rest.size()) __builtin_trap();
}

// The stored text: lines one after another, each followed by its NUL, none empty, none with a
// carriage return or a newline, none longer than the line buffer allows; nothing written behind.
NOT_COVERED void check_text(const std::uint8_t* text, std::uint16_t length) {
  if (length > vornak::MAX_TEXT_BYTES) __builtin_trap();
  if (length == 0) {
    if (text[0] != 0) __builtin_trap();
  } else if (text[length - 1] != 0) {
    __builtin_trap();
  }
  int lines = 0;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t c = text[i];
    if (c == '\r' || c == '\n') __builtin_trap();
    if (c != 0) continue;
    const std::size_t line_length = i - line_start;
    if (line_length == 0 || line_length > vornak::LINE_BUFFER_SIZE - 1) __builtin_trap();
    ++lines;
    line_start = i + 1;
  }
  if (lines > vornak::MAX_MESSAGE_LINES) __builtin_trap();
  static const std::unique_ptr<std::uint8_t[]> untouched = [] {
    auto bytes = std::make_unique<std::uint8_t[]>(vornak::WORK_BUFFER_SIZE);
    std::memset(bytes.get(), UNTOUCHED, vornak::WORK_BUFFER_SIZE);
    return bytes;
  }();
  const std::size_t behind = length == 0 ? 1 : length;
  if (std::memcmp(text + behind, untouched.get(), vornak::WORK_BUFFER_SIZE - behind) != 0)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 1u << 20) return 0;
  const std::size_t tag_length = std::min<std::size_t>(data[0] % (MAX_AREATAG_CHARS + 1), size - 1);
  const std::string_view tag_bytes(reinterpret_cast<const char*>(data + 1), tag_length);
  const std::uint8_t* file = data + 1 + tag_length;
  const std::size_t file_length = size - 1 - tag_length;

  const TicFile& tic = tic_file();
  write_tic_file(file, file_length);

  vornak::RunSettings settings;
  settings.ticdirectory = tic.directory;
  settings.areatag = std::string(tag_bytes.substr(0, tag_bytes.find('\0')));
  vornak::TicReader reader;
  const vornak::Result<vornak::AnnouncedFile> announced =
      vornak::read_tic_file(settings, tic.name, reader);
  if (announced.ok()) {
    check_chunk_rest(announced->chunk_rest);
    if (std::string(vornak::announced_name_of(announced->chunk_rest)) != announced->name)
      __builtin_trap();
    check_plain_name(announced->name);
  }

  // Exactly the size of the poster's work buffer, on the heap, so that a write past it is caught.
  static const std::unique_ptr<std::uint8_t[]> text =
      std::make_unique<std::uint8_t[]>(vornak::WORK_BUFFER_SIZE);
  std::memset(text.get(), UNTOUCHED, vornak::WORK_BUFFER_SIZE);
  // The poster gathers from the reader that the pass read the file into, from its start again.
  reader.rewind();
  const std::uint16_t gathered = vornak::gather_text(reader, text.get());
  check_text(text.get(), gathered);
  return 0;
}
