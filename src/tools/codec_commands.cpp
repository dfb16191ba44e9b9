/*
 * Two filters of the same shape: gather standard input into memory under a size limit, run the
 * bytes through the LZSS codec, then write the result in one go. The helpers end a command by
 * throwing through fail, and run_guarded around each body turns that into the message and the exit
 * status. Output therefore comes last, after the codec has returned.
 */
#include "tools/codec_commands.hpp"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "codec/lzss.hpp"

namespace vornak::tools {

namespace {

constexpr const char* STANDARD_INPUT = "standard input";
constexpr const char* STANDARD_OUTPUT = "standard output";

// All of standard input, but never more than limit bytes: one past the limit is enough to refuse.
std::vector<std::uint8_t> read_input(std::size_t limit, const char* too_long) {
  std::vector<std::uint8_t> bytes(limit + 1);
  std::size_t filled = 0;
  // A pipe may deliver less than was asked for, so reading goes on until the buffer is full or
  // fread gives 0. That 0 means end of input or an error alike, which is why ferror is asked
  // afterwards.
  while (filled < bytes.size()) {
    const std::size_t got = std::fread(bytes.data() + filled, 1, bytes.size() - filled, stdin);
    if (got == 0) break;
    filled += got;
  }
  if (std::ferror(stdin)) fail(STANDARD_INPUT, "cannot read");
  // With a limit of 65535 the buffer holds 65536 bytes: a 65535-byte input passes, while one of
  // 70000 stops at 65536 and is refused.
  if (filled > limit) fail(STANDARD_INPUT, too_long);
  bytes.resize(filled);
  return bytes;
}

void write_output(const std::vector<std::uint8_t>& bytes, std::size_t count) {
  // fwrite may only have filled the stream's buffer; a full disk can show up as late as the flush.
  if (std::fwrite(bytes.data(), 1, count, stdout) != count || std::fflush(stdout) != 0)
    fail(STANDARD_OUTPUT, "cannot write");
}

}  // namespace

int pack_command(const Arguments&) {
  return run_guarded([] {
    // This limit keeps the size within 16 bits, so the cast below loses nothing.
    const std::vector<std::uint8_t> text = read_input(LONGEST_TEXT, "longer than 65535 bytes");
    // Room for the all-literal stream, so that every text's stream is written whole.
    const auto length = static_cast<std::uint16_t>(text.size());
    std::vector<std::uint8_t> stream(lzss_max_stream_size(length));
    std::vector<std::uint8_t> work(LZSS_COMPRESS_WORK_SIZE);
    const std::uint32_t stream_length = lzss_compress(
        text.data(), length, stream.data(), static_cast<std::uint32_t>(stream.size()), work.data());
    write_output(stream, stream_length);
  });
}

int unpack_command(const Arguments&) {
  return run_guarded([] {
    const std::vector<std::uint8_t> stream = read_input(
        lzss_max_stream_size(LONGEST_TEXT), "longer than the stream of any 65535-byte text");
    // The text's length is known only after expanding, so the buffer has the largest size allowed
    // and text_length says how much of it to write.
    std::vector<std::uint8_t> text(LONGEST_TEXT);
    std::vector<std::uint8_t> work(LZSS_EXPAND_WORK_SIZE);
    LzssStatus status = LzssStatus::ok;
    const std::uint32_t text_length =
        lzss_expand(stream.data(), static_cast<std::uint32_t>(stream.size()), text.data(),
                    LONGEST_TEXT, work.data(), &status);
    if (status == LzssStatus::truncated)
      fail(STANDARD_INPUT, "the stream ends before its end code");
    if (status == LzssStatus::overflow)
      fail(STANDARD_INPUT, "the text would be longer than 65535 bytes");
    write_output(text, text_length);
  });
}

}  // namespace vornak::tools
