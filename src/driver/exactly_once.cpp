/*
 * Keeps a run that moves its .tic files from posting one twice. The run first takes the lock and
 * opens the journal, then settles the entries found there, posts through Witness, and finally
 * moves the files and rewrites the journal. posted_ ties these steps together: settling and
 * Witness::stored add to it, and move_posted hands it to the mover. take_turn or read_journal has
 * to come before any posting, because they set report_, which Witness dereferences when a journal
 * line fails.
 */
#include "driver/exactly_once.hpp"

#include "driver/done_move.hpp"
#include "driver/tic_reader.hpp"
#include "msgbase/error_hook.hpp"
#include "platform/path.hpp"
#include "platform/platform.hpp"

namespace vornak {

std::string ExactlyOnce::take_turn(RunReport& report) {
  report_ = &report;
  std::string refused = lock_.take(done_directory_, inbound_, report);
  if (!refused.empty()) return refused;
  // Opened only once the lock is held, so that no other run taking the same lock can add to the
  // journal after it is read here.
  return open_journal(PostingJournal::Use::appending, report);
}

std::string ExactlyOnce::read_journal(RunReport& report) {
  report_ = &report;
  return open_journal(PostingJournal::Use::reading, report);
}

std::string ExactlyOnce::open_journal(PostingJournal::Use use, RunReport& report) {
  if (const platform::Errno error = journal_.open(done_directory_, inbound_, use); !error.ok())
    return journal_.path() + ": cannot open the journal: " + platform::error_text(error.number());
  // Lines cut short cost only a warning: the empty reason returned below lets the run go on with
  // the entries that could be read.
  if (journal_.unreadable_lines() > 0)
    report.warn("warning: " + journal_.path() + ": " + std::to_string(journal_.unreadable_lines()) +
                " line(s) cut short by a run that was stopped in the middle of writing them, "
                "passed over");
  return {};
}

void ExactlyOnce::settle_earlier_runs(const RunSettings& settings, WorkBuffers& buffers,
                                      MessageBase& base, RunReport& report,
                                      const Renderer& renderer) {
  platform::Platform& os = platform::current();
  TicReader reader;
  // Each entry is a copy, so a message number can be filled in below and the entry moved into
  // posted_ without touching the journal's own list.
  for (JournalEntry entry : journal_.left_by_earlier_runs()) {
    const std::string path = platform::make_path(settings.ticdirectory, entry.tic_name);
    const std::string conference = " of conference " + std::to_string(entry.conference);
    platform::FileStatus now;
    // A file that cannot be looked at reads as missing, which is no longer the one read.
    (void)os.file_status(path, now);
    // The name alone proves nothing, since a new file may have arrived under it. Skipping the
    // entry keeps the name out of posted_before_, so the pass treats the file like any other.
    if (!platform::same_file_unchanged(entry.identity, now)) {
      report.note(now.kind == platform::EntryKind::missing
                      ? "journal: " + entry.tic_name + " is no longer in the inbound"
                      : "journal: " + entry.tic_name +
                            " is not the file an earlier run read; it is taken as a new one");
      continue;
    }
    // Without a number only the intent was recorded, and the base has to show whether the message
    // was stored. An entry with a number skips this search.
    if (!entry.message_number) {
      platform::FileStatus read;
      // The identity is compared again on the status taken by the open, as the file may have been
      // replaced since the look above. The CRC then ties the contents to those the journal
      // recorded.
      if (!reader.open(path, &read) || !platform::same_file_unchanged(entry.identity, read) ||
          reader.raw_crc32() != entry.crc) {
        report.note("journal: " + entry.tic_name +
                    " is not the file an earlier run read; it is taken as a new one");
        continue;
      }
      const std::optional<Rendering> rendering =
          renderer ? renderer(entry, reader) : std::optional<Rendering>();
      // Subject and text fall back separately: a rendering with an empty subject is searched for
      // under the .tic file's name, but still with the rendering's text.
      entry.message_number = find_posted_message(
          buffers, base, entry.conference,
          rendering && !rendering->subject.empty() ? std::string_view(rendering->subject)
                                                   : std::string_view(entry.tic_name),
          entry.announced_name, rendering ? MessageSource(rendering->text) : MessageSource(reader));
      if (!entry.message_number) {
        report.note("journal: " + entry.tic_name + " was not posted" + conference +
                    " by the run that was stopped before its header; it is posted now");
        continue;
      }
    }
    report.note("journal: " + entry.tic_name + " was posted as message " +
                std::to_string(*entry.message_number) + conference +
                " by an earlier run; it is moved, not posted again");
    // Inserted before the entry is moved from on the next line, which may leave its name empty.
    posted_before_.insert(entry.tic_name);
    posted_.push_back(std::move(entry));
  }
}

void ExactlyOnce::journal_failed(RunReport& report) {
  // One warning covers the whole run; later failures are silent, and posting goes on without its
  // journal lines.
  if (journal_warned_) return;
  journal_warned_ = true;
  report.warn("warning: " + journal_.path() +
              ": a line could not be written; a run killed before its moves may post a .tic "
              "file again");
}

void ExactlyOnce::Witness::before_first_write() {
  if (!once_.journal_.write_intent(entry_)) once_.journal_failed(*once_.report_);
}

void ExactlyOnce::Witness::stored(std::uint32_t message_number) {
  // Set before write_done, so that the done line and the copy in posted_ both carry the number.
  // The copy is added even when the line could not be written, so the file is still moved.
  entry_.message_number = message_number;
  if (!once_.journal_.write_done(entry_)) once_.journal_failed(*once_.report_);
  once_.posted_.push_back(entry_);
}

void ExactlyOnce::finish(const std::vector<JournalEntry>& still_to_move, RunReport& report) {
  if (const platform::Errno error = journal_.rewrite(still_to_move); !error.ok())
    report.warn("warning: " + journal_.path() + " not rewritten: " +
                platform::error_text(error.number()) + "; the next run settles its entries again");
}

bool ExactlyOnce::move_posted(const RunSettings& settings, MessageBase& base, RunReport& report) {
  const MoveResult moves = move_posted_tic_files(settings, base, report, done_directory_, posted_);
  finish(moves.still_to_move, report);
  return moves.all_moved;
}

bool ExactlyOnce::pass_then_move(const RunSettings& settings, MessageBase& base, RunReport& report,
                                 bool dry_run, const std::function<void()>& pass) {
  try {
    pass();
  } catch (const FatalError&) {
    // Only a FatalError leads to the moves; any other exception leaves the journal as it stands
    // for the next run to settle. The result is ignored here because the rethrow already reports
    // the failure.
    if (!dry_run) move_posted(settings, base, report);
    throw;
  }
  return dry_run || move_posted(settings, base, report);
}

}  // namespace vornak
