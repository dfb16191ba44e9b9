// The text transfers and the formatted print of the shared-file layer. Neither program calls them:
// they are the layer's interface for the BBS's other tools, kept and tested as such.
#include <cstdarg>
#include <cstring>
#include <optional>
#include <string>

#include "msgbase/share_file.hpp"

namespace vornak {

// --- whole-file transfers -------------------------------------------------------------------

int share_fgetc(ShareStream& stream) {
  int result = -1;
  whole_file_locked(stream, [&] {
    unsigned char byte = 0;
    if (stream.read_raw(&byte, 1) == 1) result = byte;
  });
  return result;
}

int share_fputc(int character, ShareStream& stream) {
  int result = -1;
  whole_file_locked(stream, [&] {
    const auto byte = static_cast<unsigned char>(character);
    if (stream.write_raw(&byte, 1) == 1) result = byte;
  });
  return result;
}

char* share_fgets(char* buffer, std::int16_t capacity, ShareStream& stream) {
  if (capacity <= 0) return nullptr;
  char* result = nullptr;
  whole_file_locked(stream, [&] {
    // One read of what the line can hold, then the position goes back to just past the newline.
    const std::int64_t start = stream.tell();
    const std::size_t got = stream.read_raw(buffer, static_cast<std::size_t>(capacity - 1));
    if (got == 0) {
      buffer[0] = '\0';
      return;
    }
    const void* newline = std::memchr(buffer, '\n', got);
    const std::size_t length =
        newline != nullptr
            ? static_cast<std::size_t>(static_cast<const char*>(newline) - buffer) + 1
            : got;
    buffer[length] = '\0';
    stream.seek(start + static_cast<std::int64_t>(length));
    result = buffer;
  });
  return result;
}

int share_fputs(const char* text, ShareStream& stream) {
  int result = -1;
  whole_file_locked(stream, [&] {
    const std::size_t length = std::strlen(text);
    if (stream.write_raw(text, length) == length) result = 0;
  });
  return result;
}

char* share_fgetz(char* buffer, std::uint16_t limit, ShareStream& stream) {
  buffer[0] = '\0';
  std::size_t length = 0;
  whole_file_locked(stream, [&] {
    while (length < limit) {
      unsigned char byte = 0;
      // The end of the file ends the string too: storing the end-of-file marker's low byte
      // (0xFF) as text until the limit would hand back bytes that the file never held.
      if (stream.read_raw(&byte, 1) != 1) break;
      buffer[length] = static_cast<char>(byte);
      if (byte == 0) break;
      buffer[++length] = '\0';
    }
  });
  return buffer + length;
}

int log_printf(ShareStream& stream, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const std::optional<std::string> text = formatted(format, args);
  va_end(args);
  if (!text) return -1;
  const std::size_t written = stream.write_raw(text->data(), text->size());
  return written == text->size() ? static_cast<int>(text->size()) : -1;
}

}  // namespace vornak
