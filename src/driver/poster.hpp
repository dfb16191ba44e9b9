// Posting one .tic file as one message: its text appended to M####.TXT, the next message number
// taken from MCONF.DAT, a header and an index entry appended to M####.PTR and M####.IDX, the
// sender and the recipient credited and the system's message count raised.
#pragma once

#include <cstdint>
#include <string>

#include "driver/run_settings.hpp"
#include "driver/tic_reader.hpp"
#include "driver/work_buffers.hpp"
#include "msgbase/message_base.hpp"
#include "platform/platform.hpp"

namespace vornak {

// The subject field holds 40 characters and its NUL.
inline constexpr std::size_t SUBJECT_CHARS = 40;

// "Invalid conference number!\n" through error_hook unless the run's conference number is one of
// the base's conferences. The pass asks before it copies the announced file, so that a bad number
// copies nothing; the poster asks again as its first step.
void check_conference(const RunSettings& settings, const MessageBase& base);

// tic_name is the .tic file's name, its subject; tic_text holds the file as the pass read it, and
// the message text is gathered from its start. announced_name is a plain name that the pass has
// copied into MWORK. Returns the message's number once the message is stored and reported; every
// failure ends the run through error_hook.
std::uint32_t post_tic_message(const RunSettings& settings, WorkBuffers& buffers, MessageBase& base,
                               const std::string& tic_name, const std::string& announced_name,
                               TicReader& tic_text);

// A dry run's posting: the checks and reads of post_tic_message (the conference number, the .tic
// file's text, the conference's files, the users' records, the system record), then its report
// line, with nothing written. A failure ends the run through error_hook, as it would the real one.
void judge_tic_message(const RunSettings& settings, WorkBuffers& buffers, MessageBase& base,
                       TicReader& tic_text);

// The parts of a posting that need no file, for the tests.
struct HeaderFields {
  platform::LocalTime posted_at;
  std::string_view from_name;
  std::string_view to_name;
  std::string_view tic_name;
  std::string_view announced_name;
  std::uint16_t conference_word = 0;
  std::uint32_t text_offset = 0;
  std::uint32_t message_number = 0;
};
void fill_header(MessageHeader& header, const HeaderFields& fields);
void fill_index_entry(MessageIndexEntry& entry, const MessageHeader& header);

}  // namespace vornak
