// Appending one message to a conference, and finding one appended before. The append writes the
// text block to M####.TXT, takes the next message number from MCONF.DAT, writes the header and the
// index entry to M####.PTR and M####.IDX, all under the conference's record lock, then credits the
// sender and the recipient and raises the system's message count.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "msgbase/message_base.hpp"
#include "msgbase/text_block.hpp"
#include "platform/platform.hpp"

namespace vornak {

// The subject field holds 40 characters and its NUL.
inline constexpr std::size_t SUBJECT_CHARS = 40;

// The subject as the header's field holds it: at most SUBJECT_CHARS characters, up to a NUL.
std::string header_subject(std::string_view subject);

// Told how a posting goes, for the journal that --done keeps: just before the posting's first
// write, with the text block it is about to append (the message is not in the base yet, and a
// witness that throws keeps it out), and once its header and index entry are stored (the message
// is then in the base, whatever befalls the counters after it).
class PostingWitness {
 public:
  virtual ~PostingWitness() = default;
  virtual void before_first_write(std::span<const std::uint8_t> block) = 0;
  virtual void stored(std::uint32_t message_number) = 0;
};

// One message to append: from SENDER_NAME to to_name.
struct NewMessage {
  std::int16_t conference = 0;  // one of the base's (check_conference)
  std::string_view to_name;
  std::string_view subject;                  // cut to SUBJECT_CHARS by the header
  std::string_view attached_file;            // a file kept in MWORK, or empty
  std::span<const std::uint8_t> text_block;  // whole, as fill_text_block makes it
};

// Appends the message and returns its number once it is stored and counted; every failure ends
// the run through error_hook.
//
// A read-only base makes this a dry run's append: every step runs, every check is made and every
// read done as in a real one, and only the writes are left out. What they would have added (the
// text file's end, the headers, the message number) is kept in base.pending_postings, so that the
// next message is judged as the real run would judge it; the number returned is the one the
// message would get.
std::uint32_t append_message(MessageBase& base, const NewMessage& message,
                             PostingWitness* witness = nullptr);

// How far back from the last header a lookup for an earlier posting goes: a killed run's posting
// is among the conference's last headers, unless the BBS took as many messages meanwhile.
inline constexpr std::int32_t POSTED_LOOKUP_HEADERS = 1000;

// Whether a message is already in the conference, appended by a run that died before it could
// say so: one of the conference's last POSTED_LOOKUP_HEADERS headers has subject as its subject
// (as header_subject gives it) and attached_file as its attached file, and the text block it
// names is block (its length and CRC-32). The message's number, or nullopt. Reads only (a file
// that cannot be read finds nothing), and never ends the run.
std::optional<std::uint32_t> find_message(MessageBase& base, std::int16_t conference,
                                          std::string_view subject, std::string_view attached_file,
                                          const StoredBlock& block);

// The parts of an append that need no file, for the tests.
struct HeaderFields {
  platform::LocalTime posted_at;
  std::string_view from_name;
  std::string_view to_name;
  std::string_view subject;  // the .tic file's name, or an announcement's subject
  std::string_view attached_file;
  std::uint16_t conference_word = 0;
  std::uint32_t text_offset = 0;
  std::uint32_t message_number = 0;
};
void fill_header(MessageHeader& header, const HeaderFields& fields);
void fill_index_entry(MessageIndexEntry& entry, const MessageHeader& header);

}  // namespace vornak
