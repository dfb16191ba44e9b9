// Posting one .tic file as one message: its text gathered and compressed into a text block, which
// the message base's append (msgbase/message_append.hpp) stores in the run's conference, and the
// line that tells the sysop so.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "driver/message_text.hpp"
#include "driver/run_settings.hpp"
#include "driver/tic_reader.hpp"
#include "driver/work_buffers.hpp"
#include "msgbase/message_append.hpp"
#include "msgbase/message_base.hpp"

namespace vornak {

// tic_name is the .tic file's name, its subject; tic_text holds the file as the pass read it, and
// the message text is gathered from its start. announced_name is a plain name that the pass has
// copied into MWORK. Returns the message's number once the message is stored and reported; every
// failure ends the run through error_hook. A read-only base makes this a dry run's posting (see
// append_message).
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

// Whether the journal's posting is already in the conference (find_message), made by a run that
// died before it could say so. subject is the one the posting gave its header, announced_name its
// attached file, block what its intent says it stored. Reads only, and never ends the run.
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

}  // namespace vornak
