// The system and user files: SYSDAT1.DAT in the main directory; SYSDAT2.DAT and NODE.DAT in the
// current directory; DOORS.TMP in a directory its caller names; FAREA.DAT, USERS.DAT, USERS.SUP,
// USERS.IDX and ALIAS.IDX under MWORK. Every failure ends the run through error_hook.
// User crediting and the system's message count live here; the message number is taken by the
// append (message_append.cpp) under the conference's record lock, not in conference_files.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "msgbase/message_base.hpp"

namespace vornak {

inline constexpr std::int16_t USER_NOT_FOUND = -1;

// Single-record files: open, move the 256-byte record at the file's start, close.
void sysdat1_read(MessageBase& base);
// Counts one more posted message in SYSDAT1.DAT's message_count (65535 wraps to 0): a read, the
// increase and the write-back on one stream, under one lock of the record from the read to the
// write, so that a count that another node adds in between is not overwritten. The record read
// is left in the Sysdat1Record buffer, as sysdat1_read leaves it. A read-only base (a dry run)
// makes the reads and the lock and writes nothing.
void sysdat1_add_message(MessageBase& base);

// The layer's interface for the BBS's other tools: neither program calls these, and they stay,
// tested. Do not read through them for the program's logic, nor delete them for want of a caller.
void sysdat1_write(MessageBase& base);
void sysdat2_read(MessageBase& base);
void sysdat2_write(MessageBase& base);
void node_read(MessageBase& base);
void node_write(MessageBase& base);
void doors_read(MessageBase& base, const std::string& directory);
void doors_write(MessageBase& base, const std::string& directory);

// Record files, opened (or created empty when absent) into the base state.
void farea_open(MessageBase& base);
std::int32_t farea_count(MessageBase& base);
// The other tools' interface, as above: no caller in either program.
void farea_read(MessageBase& base, std::int32_t record_number);
std::uint16_t farea_write(MessageBase& base, std::int32_t record_number);
void users_open(MessageBase& base);
std::int32_t users_count(MessageBase& base);
void users_read(MessageBase& base, std::int32_t record_number);
void users_write(MessageBase& base, std::int32_t record_number);
void usersup_open(MessageBase& base);
void usersup_read(MessageBase& base, std::int32_t record_number);
void usersup_write(MessageBase& base, std::int32_t record_number);

// Binary search of a loaded name index (ascending by unsigned checksum): the user number of an
// entry with this checksum, or USER_NOT_FOUND. probes, when given, receives the entries looked at.
std::int16_t user_index_search(std::span<const UserIndexEntry> index, std::uint32_t key,
                               int* probes = nullptr);
// The user number for a name checksum: USERS.IDX first, then ALIAS.IDX when aliases are enabled.
std::int16_t user_find(const MessageBase& base, std::uint32_t key);
// Adds the message to the sender's messages_sent and the recipient's messages_received in the
// conference; a name that no index holds is passed over, and so is the recipient when USERS.SUP
// does not fit the counts (usersup_fits_counts). A read-only base makes the reads and writes
// nothing.
void credit_message(MessageBase& base, std::uint32_t sender_checksum,
                    std::uint32_t recipient_checksum, std::int16_t conference);

}  // namespace vornak
