// The message base's interface for the BBS's other tools, which read and write the same files as
// the BBS does: the text transfers and the formatted print of the shared-file layer, and the
// readers and writers of the system files, the file areas and the conference's index that the
// poster never calls. Neither the poster nor vornak-base uses anything here, so read past this
// file for their logic; the functions stay, tested, for the other tools, and are not to be
// deleted for want of a caller. Every failure ends the run through error_hook, as in the rest of
// the layer.
#pragma once

#include <cstdint>
#include <string>

#include "msgbase/error_hook.hpp"
#include "msgbase/message_base.hpp"
#include "msgbase/share_file.hpp"

namespace vornak {

// --- text transfers of the shared-file layer ------------------------------------------------

// Whole-file-locked transfers: the region is 0 .. the file's length at the moment of the call.
int share_fgetc(ShareStream& stream);
int share_fputc(int character, ShareStream& stream);
char* share_fgets(char* buffer, std::int16_t capacity, ShareStream& stream);
int share_fputs(const char* text, ShareStream& stream);
// buffer holds at least limit + 1 bytes; returns the position of the string's terminating zero.
char* share_fgetz(char* buffer, std::uint16_t limit, ShareStream& stream);

// Formatted print at the stream's position, no lock taken; characters written or negative.
int log_printf(ShareStream& stream, const char* format, ...) VORNAK_PRINTF(2, 3);

// --- single-record files (system_files.hpp has the reads the poster makes) -------------------

void sysdat1_write(MessageBase& base);
void sysdat2_read(MessageBase& base);
void sysdat2_write(MessageBase& base);
void node_read(MessageBase& base);
void node_write(MessageBase& base);
void doors_read(MessageBase& base, const std::string& directory);
void doors_write(MessageBase& base, const std::string& directory);

// --- record files (farea_open and farea_count are in system_files.hpp) ----------------------

void farea_read(MessageBase& base, std::int32_t record_number);
std::uint16_t farea_write(MessageBase& base, std::int32_t record_number);

// --- the conference's index (conference_files.hpp has the rest of M####.IDX) -----------------

void idx_read(MessageBase& base, std::int32_t record_number);
// Record number of the first entry whose message number is not below the given one.
std::int16_t idx_find_at_or_after(MessageBase& base, std::int32_t message_number);

}  // namespace vornak
