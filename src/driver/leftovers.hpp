// What a run tidies and tells about files beyond its postings: the temporaries that copies killed
// by an earlier run left in MWORK and the done directory, and a file it created that the BBS's
// user could not use.
#pragma once

#include "driver/options.hpp"
#include "driver/run_report.hpp"
#include "msgbase/message_base.hpp"

namespace vornak {

// Removes, with a log line each, the temporaries of killed copies that no live copy holds and
// that are older than an hour: in MWORK, from the listing that opening the base read, and in the
// done directory when there is one. A dry run removes nothing.
void remove_leftovers(MessageBase& base, const RunOptions& options, RunReport& report);

// Once per run, so that the sysop learns why the recipients' counts stand still: a USERS.SUP that
// does not divide into the records the counts give.
void warn_of_supplement_misfit(const MessageBase& base, RunReport& report);

// The start of every run on the base: opened (for reading only in a dry run), the misfit of
// USERS.SUP told, the leftovers of killed copies removed.
void open_base_for_run(MessageBase& base, const RunOptions& options, RunReport& report);

// Warns once, when it goes, if a file that the run created is one that the owner of its
// directory could not read and write: the BBS, running as that user, would be refused it.
class StrandedFileWarning {
 public:
  explicit StrandedFileWarning(RunReport& report) : report_(report) {}
  ~StrandedFileWarning();
  StrandedFileWarning(const StrandedFileWarning&) = delete;
  StrandedFileWarning& operator=(const StrandedFileWarning&) = delete;

 private:
  RunReport& report_;
};

}  // namespace vornak
