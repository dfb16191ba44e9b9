// Posting one .tic file as one message: its text appended to M####.TXT, the next message number
// taken from MCONF.DAT, a header and an index entry appended to M####.PTR and M####.IDX, the
// sender and the recipient credited and the system's message count raised.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "driver/message_text.hpp"
#include "driver/posting_journal.hpp"
#include "driver/run_settings.hpp"
#include "driver/tic_reader.hpp"
#include "driver/work_buffers.hpp"
#include "msgbase/message_base.hpp"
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

// tic_name is the .tic file's name, its subject; tic_text holds the file as the pass read it, and
// the message text is gathered from its start. announced_name is a plain name that the pass has
// copied into MWORK. Returns the message's number once the message is stored and reported; every
// failure ends the run through error_hook.
//
// A read-only base makes this a dry run's posting: every step runs, every check is made and every
// read done as in a real one, and only the writes are left out. What they would have added (the
// text file's end, the headers, the message number) is kept in base.pending_postings, so that the
// next .tic file is judged as the real run would judge it; the number returned is the one the
// message would get.
//
// subject, when not empty, is the header's subject in place of tic_name (an announcement's).
std::uint32_t post_tic_message(const RunSettings& settings, WorkBuffers& buffers, MessageBase& base,
                               const std::string& tic_name, const std::string& announced_name,
                               const MessageSource& text, PostingWitness* witness = nullptr,
                               std::string_view subject = {});
inline std::uint32_t post_tic_message(const RunSettings& settings, WorkBuffers& buffers,
                                      MessageBase& base, const std::string& tic_name,
                                      const std::string& announced_name, TicReader& tic_text) {
  return post_tic_message(settings, buffers, base, tic_name, announced_name,
                          MessageSource(tic_text));
}

// How far back from the last header a lookup for an earlier posting goes: a killed run's posting
// is among the conference's last headers, unless the BBS took as many messages meanwhile.
inline constexpr std::int32_t POSTED_LOOKUP_HEADERS = 1000;

// Whether a posting is already in the conference, made by a run that died before it could say so:
// one of the conference's last POSTED_LOOKUP_HEADERS headers has subject as its subject (as
// header_subject gives it) and announced_name as its attached file, and the text block it names
// is block (its length and CRC-32). The message's number, or nullopt. Reads only (a file that
// cannot be read finds nothing), and never ends the run.
std::optional<std::uint32_t> find_stored_message(MessageBase& base, std::int16_t conference,
                                                 std::string_view subject,
                                                 const std::string& announced_name,
                                                 const StoredBlock& block);

// find_stored_message for the block that a posting of text would store. subject is the one the
// posting gave its header: the .tic file's name, or its announcement's subject.
std::optional<std::uint32_t> find_posted_message(WorkBuffers& buffers, MessageBase& base,
                                                 std::int16_t conference, std::string_view subject,
                                                 const std::string& announced_name,
                                                 const MessageSource& text);

// The parts of a posting that need no file, for the tests.
struct HeaderFields {
  platform::LocalTime posted_at;
  std::string_view from_name;
  std::string_view to_name;
  std::string_view tic_name;  // the subject: the .tic file's name, or an announcement's
  std::string_view announced_name;
  std::uint16_t conference_word = 0;
  std::uint32_t text_offset = 0;
  std::uint32_t message_number = 0;
};
void fill_header(MessageHeader& header, const HeaderFields& fields);
void fill_index_entry(MessageIndexEntry& entry, const MessageHeader& header);

}  // namespace vornak
