/*
 * Loads a conference's PTR, IDX and TXT files whole and cuts them into records. Each header from
 * PTR leads through its text_offset to a block in TXT, which decode_block checks against the
 * file's size before it copies or expands it. A damaged block marks only its own message with a
 * problem, and reading goes on with the next header.
 */
#include "support/conference_reader.hpp"

#include <filesystem>
#include <vector>

#include "codec/lzss.hpp"

namespace vornak::test {

namespace {

// A directory in a file's place holds no messages, as an absent file does.
std::string bytes_or_empty(const BbsFixture& fixture, const std::string& relative) {
  if (!std::filesystem::is_regular_file(fixture.path(relative))) return {};
  return fixture.file_bytes(relative);
}

std::string decode_block(const std::string& txt, std::uint32_t offset, std::string& problem) {
  // The offset is compared first so that the unsigned subtraction cannot wrap: with 10 bytes and
  // offset 12, the first test already decides. Passing both tests also means that record_from
  // below does not throw.
  if (offset > txt.size() || txt.size() - offset < sizeof(MessageTextBlockHead)) {
    problem = "text block head beyond the end of the text file";
    return {};
  }
  const auto head = record_from<MessageTextBlockHead>(txt, offset);
  const std::size_t start = offset + sizeof(MessageTextBlockHead);
  const std::size_t stored = head.stored_length.value();
  // The head is known to fit, so start is at most txt.size() and this difference cannot wrap
  // either.
  if (txt.size() - start < stored) {
    problem = "text block cut short";
    return {};
  }
  const std::string bytes = txt.substr(start, stored);
  if (head.compressed.value() == 0) return bytes;
  if (head.compressed.value() != 1) {
    problem = "compressed flag neither 0 nor 1";
    return {};
  }
  std::vector<std::uint8_t> work(LZSS_EXPAND_WORK_SIZE);
  std::vector<std::uint8_t> text(65535);
  LzssStatus status = LzssStatus::ok;
  std::vector<std::uint8_t> source(bytes.begin(), bytes.end());
  const auto length =
      lzss_expand(source.data(), static_cast<std::uint32_t>(source.size()), text.data(),
                  static_cast<std::uint32_t>(text.size()), work.data(), &status);
  if (status != LzssStatus::ok) {
    problem = "compressed text does not expand";
    return {};
  }
  return std::string(text.begin(), text.begin() + length);
}

}  // namespace

ConferenceContents read_conference(const BbsFixture& fixture, int conference) {
  ConferenceContents contents;
  const std::string ptr = bytes_or_empty(fixture, fixture.conference_file(conference, "PTR"));
  const std::string idx = bytes_or_empty(fixture, fixture.conference_file(conference, "IDX"));
  const std::string txt = bytes_or_empty(fixture, fixture.conference_file(conference, "TXT"));
  contents.ptr_bytes = ptr.size();
  contents.idx_bytes = idx.size();
  contents.txt_bytes = txt.size();
  // A remainder shorter than a MessageHeader ends the loop without an error; it shows only in
  // ptr_bytes, which counts the whole file.
  for (std::size_t at = 0; at + sizeof(MessageHeader) <= ptr.size(); at += sizeof(MessageHeader)) {
    StoredMessage message;
    message.header = record_from<MessageHeader>(ptr, at);
    // Each failing return in decode_block sets the problem, so an empty text with an empty problem
    // is a block that really holds no text.
    message.text = decode_block(txt, message.header.text_offset.value(), message.problem);
    contents.messages.push_back(std::move(message));
  }
  for (std::size_t at = 0; at + sizeof(MessageIndexEntry) <= idx.size();
       at += sizeof(MessageIndexEntry)) {
    contents.index.push_back(record_from<MessageIndexEntry>(idx, at));
  }
  return contents;
}

std::string message_text(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += '\0';
  }
  return text;
}

}  // namespace vornak::test
