#include "driver/poster.hpp"

#include <cstdio>
#include <span>

#include "codec/lzss.hpp"
#include "driver/standard_output.hpp"
#include "msgbase/records.hpp"

namespace vornak {

namespace {

// The text block that a posting of text stores, made in buffers.block_buffer: the text gathered
// into the text buffer and compressed into the packed buffer.
std::span<const std::uint8_t> text_block_of(WorkBuffers& buffers, const MessageSource& text) {
  const std::uint16_t gathered = text.gather(buffers.text_buffer.get());
  const std::uint32_t packed =
      lzss_compress(buffers.text_buffer.get(), gathered, buffers.packed_buffer.get(),
                    static_cast<std::uint32_t>(WORK_BUFFER_SIZE), buffers.packer_work.get());
  static_assert(MESSAGE_TEXT_BLOCK_HEAD_SIZE + MAX_TEXT_BYTES <= TEXT_BLOCK_BUFFER_SIZE);
  return fill_text_block(buffers.block_buffer.get(), buffers.text_buffer.get(), gathered,
                         buffers.packed_buffer.get(), packed);
}

}  // namespace

std::uint32_t post_tic_message(const RunSettings& settings, WorkBuffers& buffers, MessageBase& base,
                               const std::string& tic_name, const std::string& announced_name,
                               const MessageSource& text, PostingWitness* witness,
                               std::string_view subject) {
  check_conference(base, settings.conferencenumber);
  const NewMessage message{settings.conferencenumber, settings.name,
                           subject.empty() ? std::string_view(tic_name) : subject, announced_name,
                           text_block_of(buffers, text)};
  const std::uint32_t number = append_message(base, message, witness);
  write_out("Tic Information Inserted into Message Base!\n");
  return number;
}

std::optional<std::uint32_t> find_stored_message(MessageBase& base, std::int16_t conference,
                                                 std::string_view subject,
                                                 const std::string& announced_name,
                                                 const StoredBlock& block) {
  // No posting makes a block larger than the buffer it is made in.
  if (block.length > TEXT_BLOCK_BUFFER_SIZE) return std::nullopt;
  return find_message(base, conference, subject, announced_name, block);
}

std::optional<std::uint32_t> find_posted_message(WorkBuffers& buffers, MessageBase& base,
                                                 std::int16_t conference, std::string_view subject,
                                                 const std::string& announced_name,
                                                 const MessageSource& text) {
  // Asked before the text is gathered, which a conference the base lacks would not need.
  if (conference < 1 || conference > base.conference_count) return std::nullopt;
  return find_message(base, conference, subject, announced_name,
                      stored_block_of(text_block_of(buffers, text)));
}

}  // namespace vornak
