#include "tools/codec_commands.hpp"

#include <cstdint>
#include <vector>

#include "codec/lzss.hpp"

namespace vornak {

namespace {

constexpr std::uint32_t kLongestText = 65535;

enum class ReadResult { ok, too_long, failed };

// Reads all of in, but never more than limit + 1 bytes: one past the limit is enough to refuse.
ReadResult read_all(std::FILE* in, std::size_t limit, std::vector<std::uint8_t>& bytes) {
  bytes.resize(limit + 1);
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const std::size_t got = std::fread(bytes.data() + filled, 1, bytes.size() - filled, in);
    if (got == 0) break;
    filled += got;
  }
  if (std::ferror(in)) return ReadResult::failed;
  bytes.resize(filled);
  return filled > limit ? ReadResult::too_long : ReadResult::ok;
}

int fail(std::FILE* err, const char* command, const char* reason) {
  std::fprintf(err, "vornak-base %s: %s\n", command, reason);
  return 1;
}

int write_all(std::FILE* out, std::FILE* err, const char* command,
              const std::vector<std::uint8_t>& bytes, std::size_t count) {
  if (std::fwrite(bytes.data(), 1, count, out) != count || std::fflush(out) != 0)
    return fail(err, command, "cannot write standard output");
  return 0;
}

}  // namespace

int run_pack(std::FILE* in, std::FILE* out, std::FILE* err) {
  std::vector<std::uint8_t> text;
  switch (read_all(in, kLongestText, text)) {
    case ReadResult::failed:
      return fail(err, "pack", "cannot read standard input");
    case ReadResult::too_long:
      return fail(err, "pack", "input is longer than 65535 bytes");
    case ReadResult::ok:
      break;
  }
  // Room for the all-literal stream, so that every text's stream is written whole.
  const auto length = static_cast<std::uint16_t>(text.size());
  std::vector<std::uint8_t> stream(lzss_max_stream_size(length));
  std::vector<std::uint8_t> work(LZSS_COMPRESS_WORK_SIZE);
  const std::uint32_t stream_length = lzss_compress(
      text.data(), length, stream.data(), static_cast<std::uint32_t>(stream.size()), work.data());
  return write_all(out, err, "pack", stream, stream_length);
}

int run_unpack(std::FILE* in, std::FILE* out, std::FILE* err) {
  std::vector<std::uint8_t> stream;
  switch (read_all(in, lzss_max_stream_size(kLongestText), stream)) {
    case ReadResult::failed:
      return fail(err, "unpack", "cannot read standard input");
    case ReadResult::too_long:
      return fail(err, "unpack", "input is longer than the stream of any 65535-byte text");
    case ReadResult::ok:
      break;
  }
  std::vector<std::uint8_t> text(kLongestText);
  std::vector<std::uint8_t> work(LZSS_EXPAND_WORK_SIZE);
  LzssStatus status = LzssStatus::ok;
  const std::uint32_t text_length =
      lzss_expand(stream.data(), static_cast<std::uint32_t>(stream.size()), text.data(),
                  kLongestText, work.data(), &status);
  switch (status) {
    case LzssStatus::truncated:
      return fail(err, "unpack", "stream ends before its end code");
    case LzssStatus::overflow:
      return fail(err, "unpack", "text would be longer than 65535 bytes");
    case LzssStatus::ok:
      break;
  }
  return write_all(out, err, "unpack", text, text_length);
}

}  // namespace vornak
