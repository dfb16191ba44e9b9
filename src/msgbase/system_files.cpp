#include "msgbase/system_files.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

#include "msgbase/base_file_internals.hpp"
#include "msgbase/error_hook.hpp"
#include "msgbase/record_file.hpp"
#include "msgbase/share_file.hpp"

namespace vornak {

namespace {

using base_files::FAREA_MESSAGES;
using base_files::read_single;
using base_files::SINGLE_RECORD_SIZE;
using base_files::SYSDAT1_MESSAGES;

constexpr FileMessages USERS_MESSAGES{"Unable to open: USERS.DAT", "Disk read error: USERS.DAT",
                                      "Disk read error: USERS.DAT", "Disk write error: USERS.DAT"};
constexpr FileMessages USERSUP_MESSAGES{"Unable to open: USERS.SUP", "Disk read error: USERS.SUP",
                                        "Disk read error: USERS.SUP",
                                        "Disk write error: USERS.SUP"};

// --- record files ---------------------------------------------------------------------------

// Where record n starts, for its lock; a number outside the BBS's range is refused by the read
// that follows, and locking record 1's bytes meanwhile does no harm.
std::int64_t lock_offset(std::int32_t record_number, std::int64_t record_size) {
  std::int64_t offset = 0;
  record_offset(record_number, record_size, offset);
  return offset;
}

// One part of a user's supplement: count items of the entry's size, none when count is 0.
template <typename Entry>
void read_sup_part(ShareStream& stream, std::vector<Entry>& entries, std::int16_t count) {
  if (count == 0) return;
  const auto items = static_cast<std::uint16_t>(count);
  if (share_fread(entries.data(), sizeof(Entry), items, stream) != items)
    error_hook("%s", USERSUP_MESSAGES.record_not_read);
}

template <typename Entry>
void write_sup_part(ShareStream& stream, const std::vector<Entry>& entries, std::int16_t count) {
  if (count == 0) return;
  const auto items = static_cast<std::uint16_t>(count);
  if (share_fwrite(entries.data(), sizeof(Entry), items, stream) != items)
    error_hook("%s", USERSUP_MESSAGES.write_failed);
}

// --- crediting ------------------------------------------------------------------------------
//
// Each side is a read, a change and a write of one record, as three separate steps: a lock held
// over the record from the read to the write then wraps them without touching the change.

void add_message_sent(UserRecord& user) {
  user.messages_sent = static_cast<std::uint32_t>(user.messages_sent.value() + 1U);
}

void add_message_received(UserSupConferenceEntry& entry) {
  entry.messages_received = static_cast<std::uint16_t>(entry.messages_received.value() + 1U);
}

// The user's record stays locked from the read to the write, so that a count another node adds in
// between is not overwritten; the transfers inside the held region take no lock of their own. A
// lock that cannot be had reads as a read whose lock was given up.
void credit_sender(MessageBase& base, std::int16_t user_number) {
  const RegionLock lock(*base.users_stream, lock_offset(user_number, sizeof(UserRecord)),
                        sizeof(UserRecord));
  if (!lock.held()) error_hook("%s", USERS_MESSAGES.record_not_read);
  users_read(base, user_number);
  add_message_sent(base.user);
  if (!base.read_only) users_write(base, user_number);
}

void credit_recipient(MessageBase& base, std::int16_t user_number, std::int16_t conference) {
  const RegionLock lock(*base.usersup_stream, lock_offset(user_number, base.usersup_record_size),
                        base.usersup_record_size);
  if (!lock.held()) error_hook("%s", USERSUP_MESSAGES.record_not_read);
  usersup_read(base, user_number);
  add_message_received(base.sup_conferences[static_cast<std::size_t>(conference - 1)]);
  if (!base.read_only) usersup_write(base, user_number);
}

}  // namespace

// --- single-record files --------------------------------------------------------------------

void sysdat1_read(MessageBase& base) {
  read_single(base_path(base, "SYSDAT1.DAT"), SYSDAT1_MESSAGES, base.sysdat1, base.read_only);
}

void sysdat1_add_message(MessageBase& base) {
  const ShareStreamPtr stream =
      share_fopen(base_path(base, "SYSDAT1.DAT"), base.read_only ? "rb" : "r+b", SHARE_DENY_NONE);
  if (!stream) error_hook("%s", SYSDAT1_MESSAGES.open_failed);
  const RegionLock lock(*stream, 0, SINGLE_RECORD_SIZE);
  if (!lock.held()) error_hook("%s", SYSDAT1_MESSAGES.record_not_read);
  if (share_fread(&base.sysdat1, SINGLE_RECORD_SIZE, 1, *stream) != 1)
    error_hook("%s", SYSDAT1_MESSAGES.record_not_read);
  base.sysdat1.message_count = static_cast<std::uint16_t>(base.sysdat1.message_count.value() + 1);
  if (base.read_only) return;
  if (!stream->seek(0) || share_fwrite(&base.sysdat1, SINGLE_RECORD_SIZE, 1, *stream) != 1)
    error_hook("%s", SYSDAT1_MESSAGES.write_failed);
}

// --- record files ---------------------------------------------------------------------------

void farea_open(MessageBase& base) {
  base.farea_stream = open_record_file(base, "MWORK/FAREA.DAT", FAREA_MESSAGES);
}

std::int32_t farea_count(MessageBase& base) {
  return record_count(*base.farea_stream, sizeof(FileAreaRecord));
}

void users_open(MessageBase& base) {
  base.users_stream = open_record_file(base, "MWORK/USERS.DAT", USERS_MESSAGES);
}

std::int32_t users_count(MessageBase& base) {
  return record_count(*base.users_stream, sizeof(UserRecord));
}

void users_read(MessageBase& base, std::int32_t record_number) {
  read_record(*base.users_stream, record_number, base.user, USERS_MESSAGES);
}

void users_write(MessageBase& base, std::int32_t record_number) {
  write_record(*base.users_stream, record_number, base.user, USERS_MESSAGES);
}

void usersup_open(MessageBase& base) {
  base.usersup_stream = open_record_file(base, "MWORK/USERS.SUP", USERSUP_MESSAGES);
}

// The conference part and the file-area part are separate transfers, each under its own lock.
namespace {

// Under a lock held over the whole record, as crediting holds one, neither part takes a lock of
// its own; the two are then read and written as one transfer of the record's bytes, which are
// the same bytes in the same file order.
bool whole_record_held(const MessageBase& base, const ShareStream& stream) {
  return base.conference_count > 0 && base.file_area_count > 0 &&
         stream.region_held(stream.tell(), base.usersup_record_size);
}

std::size_t conference_part_size(const MessageBase& base) {
  return base.sup_conferences.size() * sizeof(UserSupConferenceEntry);
}

}  // namespace

void usersup_read(MessageBase& base, std::int32_t record_number) {
  ShareStream& stream = *base.usersup_stream;
  seek_record(stream, record_number, base.usersup_record_size, USERSUP_MESSAGES.seek_failed);
  if (whole_record_held(base, stream)) {
    const auto size = static_cast<std::uint16_t>(base.usersup_record_size);
    if (share_fread(base.sup_record.data(), size, 1, stream) != 1)
      error_hook("%s", USERSUP_MESSAGES.record_not_read);
    const std::size_t conference_part = conference_part_size(base);
    std::memcpy(base.sup_conferences.data(), base.sup_record.data(), conference_part);
    std::memcpy(base.sup_file_areas.data(), base.sup_record.data() + conference_part,
                size - conference_part);
    return;
  }
  read_sup_part(stream, base.sup_conferences, base.conference_count);
  read_sup_part(stream, base.sup_file_areas, base.file_area_count);
}

void usersup_write(MessageBase& base, std::int32_t record_number) {
  ShareStream& stream = *base.usersup_stream;
  seek_record(stream, record_number, base.usersup_record_size, USERSUP_MESSAGES.write_failed);
  if (whole_record_held(base, stream)) {
    const auto size = static_cast<std::uint16_t>(base.usersup_record_size);
    const std::size_t conference_part = conference_part_size(base);
    std::memcpy(base.sup_record.data(), base.sup_conferences.data(), conference_part);
    std::memcpy(base.sup_record.data() + conference_part, base.sup_file_areas.data(),
                size - conference_part);
    if (share_fwrite(base.sup_record.data(), size, 1, stream) != 1)
      error_hook("%s", USERSUP_MESSAGES.write_failed);
    return;
  }
  write_sup_part(stream, base.sup_conferences, base.conference_count);
  write_sup_part(stream, base.sup_file_areas, base.file_area_count);
}

// --- search and crediting -------------------------------------------------------------------

std::int16_t user_index_search(std::span<const UserIndexEntry> index, std::uint32_t key,
                               int* probes) {
  if (probes != nullptr) *probes = 0;
  int low = 1;
  int high = static_cast<int>(index.size());
  while (high >= low) {
    const int mid = (low + high) / 2;
    const UserIndexEntry& entry = index[static_cast<std::size_t>(mid - 1)];
    if (probes != nullptr) ++*probes;
    const std::uint32_t checksum = entry.name_checksum.value();
    if (checksum <= key) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
    if (checksum == key) return entry.user_number.value();
  }
  return USER_NOT_FOUND;
}

std::int16_t user_find(const MessageBase& base, std::uint32_t key) {
  const std::int16_t user = user_index_search(base.name_index, key);
  if (user != USER_NOT_FOUND) return user;
  if (base.sysdat1.alias_enable.value() == 0 || !base.alias_index_loaded) return USER_NOT_FOUND;
  return user_index_search(base.alias_index, key);
}

void credit_message(MessageBase& base, std::uint32_t sender_checksum,
                    std::uint32_t recipient_checksum, std::int16_t conference) {
  check_conference(base, conference);

  const std::int16_t sender = user_find(base, sender_checksum);
  if (sender != USER_NOT_FOUND) credit_sender(base, sender);

  // In a USERS.SUP laid out for other counts the recipient's record is not where the counts put
  // it, and writing there would change another user.
  if (!base.usersup_fits_counts) return;
  const std::int16_t recipient = user_find(base, recipient_checksum);
  if (recipient == USER_NOT_FOUND) return;
  credit_recipient(base, recipient, conference);
}

}  // namespace vornak
