// The conference files under MWORK: MCONF.DAT (one ConferenceRecord per conference) and, for each
// conference n, M####.PTR (headers), M####.IDX (index entries, in the order of the headers) and
// M####.TXT (text blocks, reached through a header's text_offset). #### is n with at least four
// digits. Records are numbered from 1; record n starts at (n - 1) * record size.
//
// Record numbers are 16-bit signed in the BBS's format. A number outside 1..32767 is refused with
// the file's read or write message rather than wrapped to another record's offset.
//
// The message number is taken by the append (message_append.cpp) under the conference's record
// lock, not here; user crediting and the system's message count live in system_files.
#pragma once

#include <cstdint>

#include "msgbase/message_base.hpp"

namespace vornak {

inline constexpr std::int16_t RECORD_NOT_FOUND = -1;

void mconf_open(MessageBase& base);
void mconf_read(MessageBase& base, std::int32_t record_number);
void mconf_write(MessageBase& base, std::int32_t record_number);
std::int32_t mconf_count(MessageBase& base);

void ptr_open(MessageBase& base, std::int16_t conference);
void ptr_read(MessageBase& base, std::int32_t record_number);
void ptr_write(MessageBase& base, std::int32_t record_number);
std::int32_t ptr_count(MessageBase& base);

void idx_open(MessageBase& base, std::int16_t conference);
void idx_write(MessageBase& base, std::int32_t record_number);
std::int32_t idx_count(MessageBase& base);
// Record number of an entry with exactly this message number, or RECORD_NOT_FOUND.
std::int16_t idx_find(MessageBase& base, std::int32_t message_number);

// The layer's interface for the BBS's other tools: neither program calls these, and they stay,
// tested. Do not read through them for the program's logic, nor delete them for want of a caller.
void idx_read(MessageBase& base, std::int32_t record_number);
// Record number of the first entry whose message number is not below the given one.
std::int16_t idx_find_at_or_after(MessageBase& base, std::int32_t message_number);

void txt_open(MessageBase& base, std::int16_t conference);

// Before a message is written: opens each of the conference's M####.TXT, .PTR and .IDX that
// exists, in this order, into txt_stream, ptr_stream and idx_stream; an absent one leaves its
// stream null, for its own open to create it when its step comes. A file there that is no
// regular file (a symbolic link to one included), a link to nowhere among them, ends the run with
// that file's open failure, before anything of the message is written.
void conference_files_open(MessageBase& base, std::int16_t conference);

// "MWORK/M0007.PTR" and its like: the conference file's path relative to base_directory.
std::string conference_file_name(std::int16_t conference, const char* extension);

}  // namespace vornak
