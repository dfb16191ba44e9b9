/*
 * Words the events of a run as single lines for the log, and repeats on standard error the ones
 * meant to be seen at once. An outcome enters through record, which has it put into words, written
 * out and then counted by its fate. Both summaries are built from those counts alone, so they
 * cover just the outcomes recorded before they are asked for. The log drops lines while it is not
 * open, so it has to be opened before the start line is written.
 */
#include "driver/run_report.hpp"

#include <cstdio>

#include "driver/standard_output.hpp"
#include "version.hpp"

namespace vornak {

namespace {

// An argument as a shell would need it: as it stands when that is unambiguous, else in quotes.
std::string quoted(const std::string& argument) {
  // An empty argument is quoted too, as "", or it would vanish from the line. For example, a b"c
  // becomes "a b\"c".
  if (!argument.empty() && argument.find_first_of(" \t\"'\\") == std::string::npos) return argument;
  std::string text = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '\\') text += '\\';
    text += c;
  }
  return text + '"';
}

std::string described(const TicOutcome& outcome) {
  switch (outcome.fate) {
    case TicFate::posted:
      return "posted " + outcome.tic_name + " as message " +
             std::to_string(outcome.message_number) + " of conference " +
             std::to_string(outcome.conference) + ": " + outcome.announced_name;
    case TicFate::would_post:
      return "would post " + outcome.tic_name + " into conference " +
             std::to_string(outcome.conference) + ": " + outcome.announced_name +
             (outcome.file_size < 0 ? std::string(", not in the tic directory")
                                    : ", " + std::to_string(outcome.file_size) + " bytes");
    case TicFate::held:
      return "held: " + outcome.tic_name + ": " + outcome.reason;
    case TicFate::passed_over:
      return "passed over " + outcome.tic_name + ": " + outcome.reason;
    case TicFate::set_aside:
      return "set aside " + outcome.tic_name + ": " + outcome.reason;
  }
  return {};
}

// "vornak: " and the line, escaped as in the log: a .tic file's or an announced file's name must
// not send the terminal that watches a run its escape sequences, nor split one line into two.
// The prefix tells a job's collected standard error which program a line comes from.
void to_standard_error(const std::string& line) {
  begin_error_line();
  std::fprintf(stderr, "vornak: %s\n", escaped(line).c_str());
}

}  // namespace

void RunReport::started(int argc, const char* const argv[]) {
  std::string line = "start: vornak " VORNAK_VERSION;
  // Starts at 1 to leave out the program's own name.
  for (int i = 1; i < argc; ++i) {
    line += ' ';
    line += quoted(argv[i]);
  }
  log_.write(line);
}

void RunReport::record(TicOutcome outcome) {
  const std::string line = described(outcome);
  // Posted and passed over outcomes go to the log alone.
  if (outcome.fate == TicFate::held || outcome.fate == TicFate::would_post ||
      outcome.fate == TicFate::set_aside)
    to_standard_error(line);
  log_.write(line);
  ++counts_[static_cast<int>(outcome.fate)];
  // Counted on top of the passed over count, never instead of it: summary_line subtracts one from
  // the other and relies on this being the smaller part.
  if (outcome.fate == TicFate::passed_over && outcome.other_area) ++other_areas_;
}

void RunReport::warn(const std::string& text) {
  to_standard_error(text);
  log_.write(text);
}

void RunReport::note(const std::string& text) {
  log_.write(text);
}

// Trailing newlines go first, since the detail is joined on behind the message and the log would
// show them escaped in mid-line. Only the log is written here.
void RunReport::fatal(std::string message, const std::optional<FailureDetail>& detail) {
  while (!message.empty() && message.back() == '\n') message.pop_back();
  if (detail) message += " (" + detail->text() + ")";
  log_.write("fatal: " + message);
}

void RunReport::ended(int exit_status) {
  log_.write("end: " + summary(exit_status));
}

std::string RunReport::summary(int exit_status) const {
  const auto count = [this](TicFate fate) {
    return std::to_string(counts_[static_cast<int>(fate)]);
  };
  // These three counts appear even at zero; the ones below only when there is something to tell,
  // as in "exit status 0; 3 posted, 0 held, 2 passed over".
  std::string line = "exit status " + std::to_string(exit_status) + "; " + count(TicFate::posted) +
                     " posted, " + count(TicFate::held) + " held, " + count(TicFate::passed_over) +
                     " passed over";
  if (counts_[static_cast<int>(TicFate::would_post)] > 0)
    line += ", " + count(TicFate::would_post) + " would be posted";
  if (counts_[static_cast<int>(TicFate::set_aside)] > 0)
    line += ", " + count(TicFate::set_aside) + " set aside";
  if (unconfigured_ > 0) line += "; of unconfigured areas: " + std::to_string(unconfigured_);
  return line;
}

// Splits the passed over count in two, where summary gives it whole: with 5 passed over, 3 of them
// for other areas, it says "3 left for other areas, 2 passed over".
std::string RunReport::summary_line(bool dry_run) const {
  const auto count = [this](TicFate fate) { return counts_[static_cast<int>(fate)]; };
  return "Summary: " +
         (dry_run ? std::to_string(count(TicFate::would_post)) + " would be posted"
                  : std::to_string(count(TicFate::posted)) + " posted") +
         ", " + std::to_string(count(TicFate::held)) + " held, " +
         std::to_string(count(TicFate::set_aside)) + " set aside, " + std::to_string(other_areas_) +
         " left for other areas, " + std::to_string(count(TicFate::passed_over) - other_areas_) +
         " passed over";
}

void tell_failure_detail(const FatalError& failure) {
  // Not logged from here, as fatal already puts the same detail in brackets after its message.
  if (failure.detail) to_standard_error(failure.detail->text());
}

}  // namespace vornak
