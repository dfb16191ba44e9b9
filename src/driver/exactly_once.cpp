/*
 * Ties the inbound's lock, the posting journal and the moves into one sequence, so that a stored
 * message's .tic file is moved and not posted a second time. begin comes first, as it sets the
 * stems, the report and the journal that the rest uses; settle_earlier_runs then sorts out old
 * entries, and the pass posts with a Witness for each posting. Old and new postings gather in
 * posted_, which move_posted hands to the mover before finish shortens the journal. The order is
 * what protects a killed run: intent before the message, done line after it, moves before the
 * journal's rewrite.
 */
#include "driver/exactly_once.hpp"

#include <cerrno>

#include "driver/done_move.hpp"
#include "driver/tic_reader.hpp"
#include "msgbase/error_hook.hpp"
#include "msgbase/share_file.hpp"
#include "platform/path.hpp"
#include "platform/platform.hpp"

namespace vornak {

// The report's address is kept for done_line_failed, which is reached from a Witness during the
// pass, so the report has to live as long as postings are made. The stems come before the branch
// because both the lock and the journal's path need them.
Status ExactlyOnce::begin(bool dry_run, RunReport& report) {
  report_ = &report;
  stem_ = inbound_stem(inbound_);
  legacy_stem_ = path_stem(inbound_);
  return dry_run ? read_journal(report) : take_turn(report);
}

// The lock comes before the journal: opened earlier, the journal could be read while the run
// holding the lock was still adding to it.
Status ExactlyOnce::take_turn(RunReport& report) {
  if (Status locked = lock_.take(done_directory_, inbound_, stem_, report); !locked.ok())
    return locked;
  return open_journal(PostingJournal::Use::appending, report);
}

Status ExactlyOnce::read_journal(RunReport& report) {
  return open_journal(PostingJournal::Use::reading, report);
}

Status ExactlyOnce::open_journal(PostingJournal::Use use, RunReport& report) {
  const platform::Errno error =
      journal_.open(platform::make_path(done_directory_, stem_ + ".journal"),
                    platform::make_path(done_directory_, legacy_stem_ + ".journal"), use);
  // Told apart from other errors because the way out differs: here someone has to move the file
  // away. The shift by 20 turns bytes into MiB.
  if (error.number() == EFBIG)
    return Failed{journal_.failed_path() + ": more than " +
                  std::to_string(JOURNAL_MOST_BYTES >> 20) +
                  " MiB, larger than any journal a run writes: look at it, then move it away (a "
                  ".tic file it names that is still in the inbound is then posted again)"};
  if (!error.ok())
    return Failed{journal_.failed_path() +
                  ": cannot open the journal: " + platform::state_error_text(error.number())};
  if (journal_.unreadable_lines() > 0)
    report.warn("warning: " + journal_.path() + ": " + std::to_string(journal_.unreadable_lines()) +
                " line(s) cut short by a run that was stopped in the middle of writing them, "
                "passed over");
  return {};
}

std::optional<std::uint32_t> ExactlyOnce::find_in_base(const JournalEntry& entry, TicReader& reader,
                                                       WorkBuffers& buffers, MessageBase& base,
                                                       const Renderer& renderer) {
  // The block noted in the intent identifies the stored message directly, so neither the reader
  // nor the renderer is needed.
  if (entry.block)
    return find_stored_message(base, entry.conference, entry.subject, entry.announced_name,
                               *entry.block);
  // The release before wrote no block: the message is made again as that run made it.
  const std::optional<Rendering> rendering =
      renderer ? renderer(entry, reader) : std::optional<Rendering>();
  // A missing rendering or an empty subject falls back to the .tic file's name, while the text
  // falls back to the reader only when there is no rendering at all. The reader must already be
  // open on this entry's file, as settle_earlier_runs sees to. The subject view points into the
  // local rendering, which lives until the search returns.
  return find_posted_message(
      buffers, base, entry.conference,
      rendering && !rendering->subject.empty() ? std::string_view(rendering->subject)
                                               : std::string_view(entry.tic_name),
      entry.announced_name, rendering ? MessageSource(rendering->text) : MessageSource(reader));
}

void ExactlyOnce::settle_earlier_runs(const RunSettings& settings, WorkBuffers& buffers,
                                      MessageBase& base, RunReport& report,
                                      const Renderer& renderer) {
  platform::Platform& os = platform::current();
  TicReader reader;
  // Each entry is a copy, because the loop may fill in its message number and then moves it into
  // posted_.
  for (JournalEntry entry : journal_.left_by_earlier_runs()) {
    // Nothing is moved yet, and the journal stays as it is: the next run settles it all again.
    if (os.stop_requested()) error_hook("%s", STOPPED_BY_SIGNAL);
    const std::string path = platform::make_path(settings.ticdirectory, entry.tic_name);
    const std::string conference = " of conference " + std::to_string(entry.conference);
    platform::FileStatus now;
    // A file that cannot be looked at reads as missing, which is no longer the one read.
    (void)os.file_status(path, now);
    // The cheap look at the status comes first and spares reading files that have plainly changed.
    // An entry skipped here enters neither list, so the pass treats its .tic file like any other.
    if (!platform::same_file_unchanged(entry.identity, now)) {
      report.note(now.kind == platform::EntryKind::missing
                      ? "journal: " + entry.tic_name + " is no longer in the inbound"
                      : "journal: " + entry.tic_name +
                            " is not the file an earlier run read; it is taken as a new one");
      continue;
    }
    // Its bytes too, for a done line as for an intent: a line that names the file's identity
    // with another checksum is not of its posting, and moves nothing unposted.
    platform::FileStatus read;
    if (!reader.open(path, &read) || !platform::same_file_unchanged(entry.identity, read) ||
        reader.raw_crc32() != entry.crc) {
      report.note("journal: " + entry.tic_name +
                  " is not the file an earlier run read; it is taken as a new one");
      continue;
    }
    // A done line carries the message number and needs no search; an intent alone leaves it open
    // whether the message was stored, and only the base can tell.
    if (!entry.message_number) {
      entry.message_number = find_in_base(entry, reader, buffers, base, renderer);
      if (!entry.message_number) {
        report.note("journal: " + entry.tic_name + " was not posted" + conference +
                    " by the run that was stopped before its header; it is posted now");
        continue;
      }
    }
    report.note("journal: " + entry.tic_name + " was posted as message " +
                std::to_string(*entry.message_number) + conference +
                " by an earlier run; it is moved, not posted again");
    // Both lists are needed: the set makes the pass skip the file, the vector gets it moved. The
    // insert has to precede the move, which may empty tic_name.
    posted_before_.insert(entry.tic_name);
    posted_.push_back(std::move(entry));
  }
}

// Without its intent line a posting is not made: a run killed after its first write would leave
// a message that no successor knows of, and the next run would post the .tic file again.
void ExactlyOnce::Witness::before_first_write(std::span<const std::uint8_t> block) {
  // The block has to be in the entry before the intent is written, since find_in_base looks for it
  // if this run dies before its done line.
  entry_.block = stored_block_of(block);
  const platform::Errno error = once_.journal_.write_intent(entry_);
  if (error.ok()) return;
  note_failure(once_.journal_.path(), platform::error_text(error.number()) + ": the intent of " +
                                          entry_.tic_name +
                                          " was not written, so it is not posted; the run stops");
  const std::string& path = once_.journal_.path();
  const auto slash = platform::last_separator(path);
  error_hook("Disk write error: %s\n",
             (slash == std::string::npos ? path : path.substr(slash + 1)).c_str());
}

// Warns once per object, not per posting: a full disk would otherwise repeat the same warning for
// each message that follows.
void ExactlyOnce::done_line_failed(const JournalEntry& entry, platform::Errno error) {
  if (done_line_warned_) return;
  done_line_warned_ = true;
  report_->warn("warning: " + journal_.path() + ": the done line of " + entry.tic_name +
                " could not be written: " + platform::error_text(error.number()) +
                "; its intent is there, so a run that finds it unmoved looks its message up in "
                "the base and moves it without posting it again");
}

// The posting joins posted_ even when its done line fails, because the message is in the base by
// now and its .tic file has to go. The number is set first, as the done line and the copy in
// posted_ both carry it.
void ExactlyOnce::Witness::stored(std::uint32_t message_number) {
  entry_.message_number = message_number;
  if (const platform::Errno error = once_.journal_.write_done(entry_); !error.ok())
    once_.done_line_failed(entry_, error);
  once_.posted_.push_back(entry_);
}

// If four of five postings were moved, one entry is left. After a failed rewrite the old lines do
// no harm to the moved ones: the next run finds those .tic files missing from the inbound and
// drops their entries.
void ExactlyOnce::finish(const std::vector<JournalEntry>& still_to_move, RunReport& report) {
  if (const platform::Errno error = journal_.rewrite(still_to_move); !error.ok())
    report.warn("warning: " + journal_.path() +
                " not rewritten: " + platform::error_text(error.number()) +
                "; it keeps its lines, and the next run settles them again");
}

bool ExactlyOnce::move_posted(const RunSettings& settings, MessageBase& base, RunReport& report,
                              const PostedFiles& files) {
  const MoveResult moves =
      move_posted_tic_files(settings, base, report, done_directory_, posted_, files);
  // Only after the moves: a journal shortened first would, if the run died in between, leave
  // posted .tic files in the inbound with no record of them, and the next run would post them
  // again.
  finish(moves.still_to_move, report);
  return moves.all_moved;
}

bool ExactlyOnce::pass_then_move(const RunSettings& settings, MessageBase& base, RunReport& report,
                                 bool dry_run, const std::function<void()>& pass,
                                 const PostedFiles& files) {
  // Only FatalError leads to the moves here; any other exception leaves without them, and the
  // journal still holds its lines for the next run. The bare throw passes on the same exception
  // once the moves are done.
  try {
    pass();
  } catch (const FatalError&) {
    if (!dry_run) move_posted(settings, base, report, files);
    throw;
  }
  // A dry run returns true without calling move_posted, so neither the files nor the journal
  // change.
  return dry_run || move_posted(settings, base, report, files);
}

}  // namespace vornak
