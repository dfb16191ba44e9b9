// The journal of the postings of runs that move .tic files away (--done): exactly once across a
// kill. A run writes an intent line before a posting's first write and a done line once its header
// and index entry are stored; its successor, finding lines of a run that died before its moves,
// moves what was posted instead of posting it again. Appends, not synced: the BBS syncs nothing a
// message either, so a power cut may still post a .tic file twice, never lose one.
//
// One journal per inbound, in the done directory beside the inbound's lock (never in the inbound,
// which a path unit may watch). A line is tab-separated:
//   posting CONFERENCE DEVICE INODE SIZE MTIME_NS CRC32 BLOCK_BYTES BLOCK_CRC32 TIC_NAME
//           ANNOUNCED_NAME SUBJECT
//   posted  NUMBER CONFERENCE ... (the same fields)
// The intent says what the posting stores, as the base will hold it: the header's subject and
// attached file, and the length and CRC-32 of the text block. Any successor finds the message by
// them, whichever mode it runs in, in whatever time zone, whatever has become of the announced
// file since: no successor has to make the message again to know it. The three names are
// escaped ("\t", "\n", "\r", "\\"), since a subject made from a template may hold a tab.
//
// The lines of the release before, which a run after an upgrade still settles, say less:
//   intent  CONFERENCE DEVICE INODE SIZE MTIME_NS CRC32 TIC_NAME ANNOUNCED_NAME
//   done    NUMBER CONFERENCE DEVICE INODE SIZE MTIME_NS CRC32 TIC_NAME ANNOUNCED_NAME
// Finished entries are dropped by writing the journal anew beside it and renaming that over it,
// never by editing it in place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "msgbase/text_block.hpp"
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
  // What the posting stores: its header's subject (as the header holds it) and its text block.
  // Known once the posting's text is made; an entry of the release before has neither.
  std::string subject;
  std::optional<StoredBlock> block;
};

// ".vornak-1A2B3C4D", the stem of the lock's, the journal's and the hold book's names for an
// inbound: the CRC-32 of the inbound's key (platform::directory_key), the same for every spelling
// of its path and on every host that mounts it. Hidden, like the lock files of other programs, so
// that a listing of the done directory shows its .tic files. An inbound whose key cannot be had
// (it is not there: the run then fails on it) gets the stem of its path.
std::string inbound_stem(const std::string& inbound);
// The stem the release before gave an inbound: the CRC-32 of its absolute path as written.
std::string path_stem(const std::string& inbound);

// A journal larger than this no run wrote: the postings of one run, and of the runs whose moves
// failed, take a few hundred bytes each.
inline constexpr std::int64_t JOURNAL_MOST_BYTES = std::int64_t{256} << 20;

class PostingJournal {
 public:
  PostingJournal() = default;
  ~PostingJournal();
  PostingJournal(const PostingJournal&) = delete;
  PostingJournal& operator=(const PostingJournal&) = delete;

  // Reads what earlier runs left in the journal at path (and in the journal of the release before
  // at legacy_path, when that is another file) and, unless only reading (a dry run), opens it for
  // this run's lines (created when absent). The journal is read as a stream, a stop signal ends
  // the run between two pieces of it, and one larger than JOURNAL_MOST_BYTES is refused (EFBIG)
  // unread. Lines that cannot be read whole (a line torn by a kill in the middle of its write)
  // are counted in unreadable_lines.
  enum class Use { appending, reading };
  platform::Errno open(const std::string& path, const std::string& legacy_path,
                       Use use = Use::appending);
  const std::string& path() const { return path_; }
  // The file that open could not read or open (path, or the legacy journal).
  const std::string& failed_path() const { return failed_path_; }

  // Each .tic file the earlier runs left an entry for, once: with its message number when a done
  // line says it was stored, without when only its intent is there.
  const std::vector<JournalEntry>& left_by_earlier_runs() const { return earlier_; }
  int unreadable_lines() const { return unreadable_lines_; }

  // Appends the line; 0, or why it could not be written whole.
  platform::Errno write_intent(const JournalEntry& entry);
  platform::Errno write_done(const JournalEntry& entry);

  // The journal anew with just these entries (the postings whose .tic file is still to be
  // moved); the legacy journal, once its entries are in it, goes.
  platform::Errno rewrite(const std::vector<JournalEntry>& kept);

 private:
  platform::Errno read(const std::string& path);
  platform::Errno append(const std::string& line);

  std::string path_;
  std::string legacy_path_;
  bool legacy_read_ = false;
  std::string failed_path_;
  int fd_ = -1;
  std::vector<JournalEntry> earlier_;
  int unreadable_lines_ = 0;
};

// The journal's lines for entry, with their newline; for the tests too.
std::string intent_line(const JournalEntry& entry);
std::string done_line(const JournalEntry& entry);
// The entry of a line (without its newline), or nullopt for one that is not a whole line of
// any kind.
std::optional<JournalEntry> parse_journal_line(std::string_view line);

}  // namespace vornak
