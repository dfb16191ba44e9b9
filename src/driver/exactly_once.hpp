// Each .tic file posted exactly once, whatever runs overlap or die, for the runs that move posted
// .tic files away (--done): one run at a time per inbound (the inbound's lock), and a journal of
// every posting (an intent before its first write, a done line once its header and index entry are
// stored), so that a run finishes what a killed one left (moves its posted .tic files instead of
// posting them again) before its own pass.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "driver/announcement.hpp"
#include "driver/done_move.hpp"
#include "driver/inbound_lock.hpp"
#include "driver/poster.hpp"
#include "driver/posting_journal.hpp"
#include "driver/result.hpp"
#include "driver/run_report.hpp"
#include "driver/run_settings.hpp"
#include "driver/tic_reader.hpp"
#include "driver/work_buffers.hpp"
#include "msgbase/message_base.hpp"

namespace vornak {

class ExactlyOnce {
 public:
  ExactlyOnce(std::string done_directory, std::string inbound)
      : done_directory_(std::move(done_directory)), inbound_(std::move(inbound)) {}
  ExactlyOnce(const ExactlyOnce&) = delete;
  ExactlyOnce& operator=(const ExactlyOnce&) = delete;

  // For a run that writes: takes the inbound's lock (waiting for another run at most
  // LOCK_WAIT_MS) and opens the journal. Before the message base is opened, so that a run that
  // waited reads the base as it is when its turn comes. For a dry run: a look at the journal, read
  // only, without the lock (a dry run holds no lock longer than one read), so that it leaves alone
  // what the real run would only move. Failed: the run does nothing.
  Status begin(bool dry_run, RunReport& report);

  // Settles what earlier runs left in the journal, against the inbound and the base: a posting
  // whose done line is there, or whose intent is found in its conference's last headers, is to be
  // moved and not posted again, provided its .tic file is still the one that was read (its
  // identity and the CRC-32 of its bytes); any other entry is dropped (the pass posts its .tic
  // file, if it is still there). An intent is found by what it says the posting stored. A stop
  // signal ends the run between two entries.
  //
  // renderer serves the intents of the release before, which do not say what was stored: how a
  // posting's message was made from its .tic file when it was an announcement (its subject and
  // text), or nullopt for the .tic file's own name and text.
  using Renderer = std::function<std::optional<Rendering>(const JournalEntry&, TicReader&)>;
  void settle_earlier_runs(const RunSettings& settings, WorkBuffers& buffers, MessageBase& base,
                           RunReport& report, const Renderer& renderer = {});

  // Whether the pass leaves the .tic file of this name alone: an earlier run posted it.
  bool posted_before(const std::string& tic_name) const {
    return posted_before_.count(tic_name) > 0;
  }

  // The witness of one posting of the pass, which writes its journal lines.
  class Witness : public PostingWitness {
   public:
    Witness(ExactlyOnce& once, JournalEntry entry) : once_(once), entry_(std::move(entry)) {}
    // Writes the intent; one that cannot be written whole ends the run through error_hook,
    // before the posting's first write.
    void before_first_write(std::span<const std::uint8_t> block) override;
    void stored(std::uint32_t message_number) override;

   private:
    ExactlyOnce& once_;
    JournalEntry entry_;
  };

  // Room for the pass's postings, told before it starts, so that the list of postings grows once
  // and never holds two copies of itself at its peak.
  void expect_postings(std::size_t count) { posted_.reserve(posted_.size() + count); }

  // Every posting whose .tic file is to be moved: the earlier runs' and this run's, in order.
  const std::vector<JournalEntry>& posted() const { return posted_; }
  const std::string& done_directory() const { return done_directory_; }
  // The stems of the inbound's files in the done directory (see inbound_stem), known once begin
  // has run: this release's, and the one the release before gave it.
  const std::string& stem() const { return stem_; }
  const std::string& legacy_stem() const { return legacy_stem_; }

  // After the moves: the journal keeps just the postings whose .tic file could not be moved.
  void finish(const std::vector<JournalEntry>& still_to_move, RunReport& report);

  // The moves of every posting whose .tic file is to go (syncing first every conference they
  // wrote), then the journal rewritten with what could not be moved; their announced files as
  // files says (see move_posted_tic_files). false when a posted .tic file stays in the inbound.
  bool move_posted(const RunSettings& settings, MessageBase& base, RunReport& report,
                   const PostedFiles& files = {});

  // The pass, then the moves; a failure that ends the pass still moves the .tic files of the
  // messages stored before it (they are whole), then goes on. A dry run moves nothing. false when
  // a posted .tic file stays in the inbound.
  bool pass_then_move(const RunSettings& settings, MessageBase& base, RunReport& report,
                      bool dry_run, const std::function<void()>& pass,
                      const PostedFiles& files = {});

 private:
  Status take_turn(RunReport& report);
  Status read_journal(RunReport& report);
  Status open_journal(PostingJournal::Use use, RunReport& report);
  void done_line_failed(const JournalEntry& entry, platform::Errno error);
  std::optional<std::uint32_t> find_in_base(const JournalEntry& entry, TicReader& reader,
                                            WorkBuffers& buffers, MessageBase& base,
                                            const Renderer& renderer);

  std::string done_directory_;
  std::string inbound_;
  std::string stem_;
  std::string legacy_stem_;
  InboundLock lock_;
  PostingJournal journal_;
  std::set<std::string> posted_before_;
  std::vector<JournalEntry> posted_;
  RunReport* report_ = nullptr;
  bool done_line_warned_ = false;
};

}  // namespace vornak
