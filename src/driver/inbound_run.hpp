// One run over an inbound, for both modes: the five-argument run (run_five_arguments in
// tic_pass.hpp) and the configuration mode (run_configuration in config_pass.hpp) differ only in
// how they take one .tic file and in what they keep beside the journal, which their RunMode
// gives. The rest is one skeleton, in this order:
//   1. the settings, the work buffers;
//   2. with --done: the inbound's turn and the journal (ExactlyOnce::begin), the mode's state;
//   3. the message base;
//   4. with --done: what earlier runs left in the journal, settled;
//   5. the pass: the tic directory entered and listed once, then each .tic file in turn (a stop
//      signal obeyed between two; those an earlier run posted, and those whose names hold a
//      control byte, left unread; the others taken by the mode), then the closing line;
//   6. with --done: the moves of the posted .tic files.
// A five-argument run without --done has no journal at all: no lock, nothing settled or moved.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "driver/after_posting.hpp"
#include "driver/announcement.hpp"
#include "driver/options.hpp"
#include "driver/posting_journal.hpp"
#include "driver/result.hpp"
#include "driver/run_report.hpp"
#include "driver/run_settings.hpp"
#include "driver/tic_reader.hpp"
#include "driver/work_buffers.hpp"
#include "msgbase/message_base.hpp"

namespace vornak {

class ExactlyOnce;

// The exit status of a run that set a .tic file aside (the configuration mode: insecure, bad, or
// held past hold_hours), so that a job can tell the sysop.
inline constexpr int SET_ASIDE_STATUS = 3;

// What a run works with for as long as it lasts, handed to its mode.
struct Run {
  const RunSettings& settings;  // the inbound's, and the five-argument run's area
  const RunOptions& options;
  WorkBuffers& buffers;
  MessageBase& base;
  RunReport& report;
  ExactlyOnce* once;  // with --done, otherwise null
};

// What one mode gives the run.
class RunMode {
 public:
  virtual ~RunMode() = default;

  // The run's settings, asked for once the run has begun (a failure ends it through error_hook).
  virtual RunSettings settings() = 0;
  // With --done, once the inbound's turn is taken and before the base is opened: the mode's own
  // state in the done directory. Failed ends the run with exit status 1.
  virtual Status open_state(const ExactlyOnce& /*once*/) { return {}; }
  // How a killed run of the release before made the message of a journal entry whose .tic file
  // tic holds (see ExactlyOnce::Renderer); nullopt for the .tic file's own name and text.
  virtual std::optional<Rendering> rendering_of(Run& /*run*/, const JournalEntry& /*entry*/,
                                                TicReader& /*tic*/) {
    return std::nullopt;
  }
  // The inbound's .tic files, as the pass will take them, before the first is taken.
  virtual void listed(Run& /*run*/, const std::vector<std::string>& /*tic_names*/) {}
  // One .tic file after its reading line: read into tic_text and passed over, held, set aside,
  // posted or judged by a dry run.
  virtual TicOutcome take(Run& run, const std::string& tic_name, TicReader& tic_text) = 0;
  // After the pass, however it ended (a failure that ends the run too), before the moves.
  virtual void pass_ended(Run& /*run*/) {}
  // With --done: what becomes of the announced file of a posted .tic once the .tic is moved
  // (the command line's --after-posting; the file stays without one).
  virtual AfterPosting after_posting(Run& run, const JournalEntry& /*entry*/) {
    return run.options.after_posting.value_or(AfterPosting::keep);
  }
  // With --done: a file moved into the done directory (a .tic or its file), by its path there.
  virtual void moved_into_done(Run& /*run*/, const std::string& /*path*/) {}
  // With --done and not a dry run, after the moves, the inbound's turn still held.
  virtual void moves_ended(Run& /*run*/) {}
};

// The run, its exit status: 0 when every .tic file was posted, held or passed over, 1 when a posted
// .tic file stays in the inbound or the run could not begin (the reason is warned of), and
// SET_ASIDE_STATUS when one was set aside. options are the effective ones. A failure ends the run
// through error_hook, after the .tic files of the messages stored before it have been moved.
int run_over_inbound(RunMode& mode, const RunOptions& options, RunReport& report);

// The outcome of a .tic file passed over, and why.
TicOutcome passed_over(const std::string& tic_name, std::string reason);

}  // namespace vornak
