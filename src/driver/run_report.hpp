// What a run tells beyond the lines on standard output: what became of each .tic file, the
// warnings, a fatal error and the exit status. Each goes to the log when one is kept, and the
// lines the options add go to standard error; standard output is flushed first, so that a
// terminal shows them in their place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/run_log.hpp"
#include "msgbase/error_hook.hpp"

namespace vornak {

// set_aside: insecure, bad or held too long (the configuration mode); moved to the bad directory
// when one is configured.
enum class TicFate { posted, would_post, held, passed_over, set_aside };

struct TicOutcome {
  std::string tic_name;
  TicFate fate = TicFate::passed_over;
  std::string reason;          // held or passed over: why
  std::string announced_name;  // posted or would post
  std::int16_t conference = 0;
  std::uint32_t message_number = 0;  // posted
  std::int64_t file_size = -1;       // would post: the announced file's size, -1 when missing
  // passed over: the .tic is of an area that this run does not post (the configuration names no
  // such area), left for another program. The summary counts these apart.
  bool other_area = false;
};

class RunReport {
 public:
  explicit RunReport(RunLog& log) : log_(log) {}

  void started(int argc, const char* const argv[]);
  // Logs the outcome; a held .tic, one set aside and one that a dry run would post also get the
  // line on standard error, after "vornak: ".
  void record(TicOutcome outcome);
  // "vornak: " and the text on standard error, the text in the log.
  void warn(const std::string& text);
  // A line for the log alone.
  void note(const std::string& text);
  // The failure's text, and what the system said about it when it came from a file operation.
  void fatal(std::string message, const std::optional<FailureDetail>& detail = std::nullopt);
  void ended(int exit_status);

  // The line that ends a configuration run's standard output, its counts as a job or a monitor
  // reads them: "Summary: 2 posted, 1 held, 0 set aside, 3 left for other areas, 0 passed over"
  // ("would be posted" in a dry run). No newline.
  std::string summary_line(bool dry_run) const;

  // How many .tic files the run set aside: the configuration mode's exit status 3.
  int set_aside() const { return counts_[static_cast<int>(TicFate::set_aside)]; }

  // A .tic of an area that the configuration does not name, whatever became of it.
  void unconfigured_area() { ++unconfigured_; }
  // The end line's words after "end: ", as ended writes them.
  std::string summary(int exit_status) const;

  // Whether the run copied a file into MWORK, which --done makes durable before its moves. No
  // list of them is kept: their file system is synced as a whole (they all live in MWORK), so a
  // run keeps nothing that grows with the inbound but what the journal needs.
  void copied() { made_copies_ = true; }
  bool made_copies() const { return made_copies_; }

 private:
  RunLog& log_;
  int counts_[5] = {};   // by TicFate
  int other_areas_ = 0;  // of counts_[passed_over]
  bool made_copies_ = false;
  int unconfigured_ = 0;
};

// "vornak: /srv/bbs/MWORK/M0001.TXT: Is a directory" on standard error, after standard output is
// flushed, so that it follows the failure's own line there; nothing for a failure without detail.
void tell_failure_detail(const FatalError& failure);

}  // namespace vornak
