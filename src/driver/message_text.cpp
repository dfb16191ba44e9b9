#include "driver/message_text.hpp"

#include <array>
#include <cstring>
#include <string_view>

#include "driver/text_rules.hpp"

namespace vornak {

std::uint16_t gather_text(TicReader& reader, std::uint8_t* text_buffer) {
  std::uint16_t gathered = 0;
  int lines = 0;
  std::uint8_t* write_position = text_buffer;
  text_buffer[0] = 0;

  std::array<char, LINE_BUFFER_SIZE> line_buffer{};
  while (!reader.at_eof() && reader.read_line(line_buffer)) {
    std::string_view line = chop_newline(std::string_view(line_buffer.data()));
    if (line.empty()) line = " ";
    const std::size_t stored = line.size() + 1;
    if (gathered + stored > MAX_TEXT_BYTES) break;

    std::memcpy(write_position, line.data(), line.size());
    write_position[line.size()] = 0;
    write_position += stored;
    gathered = static_cast<std::uint16_t>(gathered + stored);

    if (++lines == MAX_MESSAGE_LINES) break;
  }
  return gathered;
}

}  // namespace vornak
