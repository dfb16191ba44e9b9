#include "msgbase/message_base.hpp"

#include <cstdint>
#include <new>
#include <vector>

#include "msgbase/conference_files.hpp"
#include "msgbase/error_hook.hpp"
#include "msgbase/record_file.hpp"
#include "msgbase/share_file.hpp"
#include "msgbase/system_files.hpp"

namespace vornak {

namespace {

constexpr std::int64_t LARGEST_COUNT = INT16_MAX;

constexpr FileMessages USERS_IDX_MESSAGES{"Unable to open: USERS.IDX", "Disk read error: USERS.IDX",
                                          "Disk read error: USERS.IDX",
                                          "Disk write error: USERS.IDX"};
constexpr FileMessages ALIAS_IDX_MESSAGES{"Unable to open: ALIAS.IDX", "Disk read error: ALIAS.IDX",
                                          "Disk read error: ALIAS.IDX",
                                          "Disk write error: ALIAS.IDX"};

std::int32_t count_conferences(MessageBase& base) {
  mconf_open(base);
  const std::int32_t count = mconf_count(base);
  base.mconf_stream.reset();
  return count;
}

std::int32_t count_file_areas(MessageBase& base) {
  farea_open(base);
  const std::int32_t count = farea_count(base);
  base.farea_stream.reset();
  return count;
}

// The BBS holds the supplement's size in a signed 16-bit word. Counts whose size does not fit
// would wrap it, and every user's supplement would then be read and written at the wrong place,
// so they are refused before anything is allocated or opened. The full counts are checked, not
// their low 16 bits, so that a count wrapped to a small number is refused too.
std::int16_t usersup_record_size(std::int32_t conferences, std::int32_t file_areas) {
  const std::int64_t size = user_sup_record_size(conferences, file_areas);
  if (conferences < 0 || file_areas < 0 || size > LARGEST_COUNT)
    error_hook("Disk read error: USERS.SUP");
  return static_cast<std::int16_t>(size);
}

template <typename Entry>
void allocate(std::vector<Entry>& entries, std::int16_t count) {
  if (count == 0) return;
  try {
    entries.resize(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    error_hook("Not enough memory!");
  }
}

// Users are numbered with a signed 16-bit word in the indexes and the message headers, so a
// USERS.DAT beyond that many records cannot be served: its low 16 bits would load a part of an
// index, or a negative number of entries.
std::int16_t user_count_of(std::int32_t count) {
  if (count > LARGEST_COUNT) error_hook("Disk read error: USERS.DAT");
  return static_cast<std::int16_t>(count);
}

// Reads the first user_count entries of USERS.IDX or ALIAS.IDX in one locked request; entries
// beyond them stay in the file unused. An absent file is created empty, as the BBS would find it,
// and then fails the read.
void load_index(MessageBase& base, std::string_view relative, const FileMessages& messages,
                std::vector<UserIndexEntry>& index) {
  const ShareStreamPtr stream = open_record_file(base, relative, messages);
  const auto count = static_cast<std::uint16_t>(base.user_count);
  if (share_fread(index.data(), sizeof(UserIndexEntry), count, *stream) != count)
    error_hook("%s", messages.record_not_read);
}

void load_indexes(MessageBase& base) {
  const bool aliases = base.sysdat1.alias_enable.value() != 0;
  allocate(base.name_index, base.user_count);
  if (aliases) allocate(base.alias_index, base.user_count);

  load_index(base, "MWORK/USERS.IDX", USERS_IDX_MESSAGES, base.name_index);
  if (aliases) {
    load_index(base, "MWORK/ALIAS.IDX", ALIAS_IDX_MESSAGES, base.alias_index);
    base.alias_index_loaded = true;
  }
}

// A user's supplement is found at (user number - 1) times the size that the conference and
// file-area counts give. A USERS.SUP that is no whole number of such records was laid out for
// other counts (one stray byte, FAREA.DAT gone missing or cut short, a conference added before the
// BBS grew USERS.SUP): a recipient's count written at that place would change another user's
// bytes. The run goes on without counting messages received (see usersup_fits_counts). An empty
// file passes: it holds nobody to credit, and fails only when somebody is looked up in it.
bool supplement_fits_counts(const MessageBase& base) {
  const std::int64_t length = base.usersup_stream->length();
  return base.usersup_record_size <= 0 || length <= 0 || length % base.usersup_record_size == 0;
}

}  // namespace

void check_conference(const MessageBase& base, std::int32_t conference) {
  if (conference < 1 || conference > base.conference_count)
    error_hook("Invalid conference number!\n");
}

void base_open(MessageBase& base) {
  share_detect();
  sysdat1_read(base);

  const std::int32_t conferences = count_conferences(base);
  base.conference_count = static_cast<std::int16_t>(conferences);
  const std::int32_t file_areas = count_file_areas(base);
  base.file_area_count = static_cast<std::int16_t>(file_areas);

  base.usersup_record_size = usersup_record_size(conferences, file_areas);
  allocate(base.sup_conferences, base.conference_count);
  allocate(base.sup_file_areas, base.file_area_count);
  allocate(base.sup_record, base.usersup_record_size);

  users_open(base);
  base.user_count = user_count_of(users_count(base));
  if (base.user_count != 0) load_indexes(base);

  usersup_open(base);
  base.usersup_fits_counts = supplement_fits_counts(base);
}

}  // namespace vornak
