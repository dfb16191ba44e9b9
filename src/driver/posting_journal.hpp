// The journal of the postings of runs that move .tic files away (--done): exactly once across a
// kill. A run writes an intent line before a posting's first write and a done line once its header
// and index entry are stored; its successor, finding lines of a run that died before its moves,
// moves what was posted instead of posting it again. Appends, not synced: the BBS syncs nothing a
// message either, so a power cut may still post a .tic file twice, never lose one.
//
// One journal per inbound, in the done directory beside the inbound's lock (never in the inbound,
// which a path unit may watch). A line is tab-separated (a .tic file's name never holds a tab: a
// name with a control byte is passed over before it is read):
//   intent  CONFERENCE DEVICE INODE SIZE MTIME_NS CRC32 TIC_NAME ANNOUNCED_NAME
//   done    NUMBER CONFERENCE DEVICE INODE SIZE MTIME_NS CRC32 TIC_NAME ANNOUNCED_NAME
// Finished entries are dropped by writing the journal anew beside it and renaming that over it,
// never by editing it in place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace vornak {

// A .tic file as it was read for its posting, and where it went.
struct JournalEntry {
  std::string tic_name;
  std::string announced_name;
  std::int16_t conference = 0;
  platform::FileStatus identity;  // device, inode, size and modification time when it was read
  std::uint32_t crc = 0;          // CRC-32 of its bytes as read
  std::optional<std::uint32_t> message_number;  // known once the posting is stored
};

// ".vornak-1A2B3C4D", the stem of the lock's and the journal's names for an inbound: the CRC-32
// of its absolute path, so that inbounds that share a done directory keep apart. Hidden, like
// the lock files of other programs, so that a listing of the done directory shows its .tic files.
std::string inbound_stem(const std::string& inbound);

class PostingJournal {
 public:
  PostingJournal() = default;
  ~PostingJournal();
  PostingJournal(const PostingJournal&) = delete;
  PostingJournal& operator=(const PostingJournal&) = delete;

  // Reads what earlier runs left in the journal of inbound in done_directory and, unless only
  // reading (a dry run), opens it for this run's lines (created when absent).
  // Lines that cannot be read whole (a line torn by a kill in the middle of its write) are
  // counted in unreadable_lines.
  enum class Use { appending, reading };
  platform::Errno open(const std::string& done_directory, const std::string& inbound,
                       Use use = Use::appending);
  const std::string& path() const { return path_; }

  // Each .tic file the earlier runs left an entry for, once: with its message number when a done
  // line says it was stored, without when only its intent is there.
  const std::vector<JournalEntry>& left_by_earlier_runs() const { return earlier_; }
  int unreadable_lines() const { return unreadable_lines_; }

  // Appends the line; false when it could not be written whole.
  bool write_intent(const JournalEntry& entry);
  bool write_done(const JournalEntry& entry);

  // The journal anew with just these entries (the postings whose .tic file is still to be
  // moved).
  platform::Errno rewrite(const std::vector<JournalEntry>& kept);

 private:
  bool append(const std::string& line);

  std::string path_;
  int fd_ = -1;
  std::vector<JournalEntry> earlier_;
  int unreadable_lines_ = 0;
};

// The journal's lines for entry, with their newline; for the tests too.
std::string intent_line(const JournalEntry& entry);
std::string done_line(const JournalEntry& entry);
// The entry of a line (without its newline), or nullopt for one that is not a whole line of
// either kind.
std::optional<JournalEntry> parse_journal_line(std::string_view line);

}  // namespace vornak
