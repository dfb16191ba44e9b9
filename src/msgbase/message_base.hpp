// The base state: everything a run keeps of the BBS's message base, from base_open to the end of
// the run. It owns every stream and array; its destructor is base_close, so every file is closed
// and every buffer released however the run ends (normally, or through error_hook's exception).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/records.hpp"
#include "msgbase/share_file.hpp"
#include "platform/case_blind.hpp"

namespace vornak {

struct MessageBase {
  explicit MessageBase(std::string directory) : base_directory(std::move(directory)) {}
  MessageBase(const MessageBase&) = delete;
  MessageBase& operator=(const MessageBase&) = delete;
  ~MessageBase() = default;  // base_close: the members close their streams and free their arrays

  // The BBS main directory as given (made absolute at start-up); every path is built from it.
  std::string base_directory;
  // Finds mwork/mconf.dat for MWORK/MCONF.DAT where a DOS emulator keeps names in lower case.
  platform::CaseBlindResolver resolver;
  // A dry run's base: every file is opened for reading only and none is created; one that is
  // absent reads as the empty file that a real run would create in its place.
  bool read_only = false;
  // What a dry run's would-be postings have added to each conference so far, so that a later
  // .tic file of the run is judged against the conference as the real run would find it.
  struct PendingPostings {
    std::int64_t text_bytes = 0;            // past the end of M####.TXT
    std::int32_t headers = 0;               // past the last header (and index entry)
    std::uint32_t high_message_number = 0;  // the last number given, when headers > 0
  };
  std::map<std::int16_t, PendingPostings> pending_postings;

  // Conference files: one stream of each kind at a time, opened and closed within one message.
  ShareStreamPtr mconf_stream;
  ShareStreamPtr ptr_stream;
  ShareStreamPtr idx_stream;
  ShareStreamPtr txt_stream;
  ConferenceRecord conference_record{};
  MessageHeader run_header{};
  MessageIndexEntry index_entry{};

  // System and user files.
  Sysdat1Record sysdat1{};
  Sysdat2Record sysdat2{};
  NodeRecord node{};
  DoorsRecord doors{};
  FileAreaRecord file_area{};
  UserRecord user{};
  ShareStreamPtr farea_stream;
  ShareStreamPtr users_stream;    // open from base_open to the end of the run
  ShareStreamPtr usersup_stream;  // open from base_open to the end of the run

  // Taken once by base_open: records the BBS adds during the run are not seen.
  std::int16_t conference_count = 0;
  std::int16_t file_area_count = 0;
  std::int16_t user_count = 0;
  std::int16_t usersup_record_size = 0;
  // false when USERS.SUP is no whole number of records of usersup_record_size bytes: it was laid
  // out for other counts, and crediting leaves the recipients' counts alone.
  bool usersup_fits_counts = true;
  std::vector<UserSupConferenceEntry> sup_conferences;  // one user's supplement at a time
  std::vector<UserSupAreaEntry> sup_file_areas;
  std::vector<std::byte> sup_record;  // both parts back to back, for a transfer of the whole record
  std::vector<UserIndexEntry> name_index;   // USERS.IDX as loaded
  std::vector<UserIndexEntry> alias_index;  // ALIAS.IDX, loaded only when aliases were enabled
  bool alias_index_loaded = false;
};

// The path of a file of the base, relative to base_directory ("MWORK/MCONF.DAT"), as it exists
// (found case-blind) or, when absent, as the system creates it.
std::string base_path(MessageBase& base, std::string_view relative);

// Detects file sharing, reads SYSDAT1.DAT, counts conferences, file areas and users, allocates the
// supplement buffers, loads USERS.IDX (and ALIAS.IDX when aliases are enabled) and leaves USERS.DAT
// and USERS.SUP open. Ends the run through error_hook on any failure.
void base_open(MessageBase& base);

// "Invalid conference number!\n" through error_hook unless conference is one of the base's
// conferences (1 to conference_count): any other would index past a user's supplement and name
// conference files that the BBS does not know. The pass asks before it copies the announced file,
// so that a bad number copies nothing; the poster asks again as its first step, and crediting
// asks for its own callers.
void check_conference(const MessageBase& base, std::int32_t conference);

}  // namespace vornak
