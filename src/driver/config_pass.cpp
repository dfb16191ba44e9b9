#include "driver/config_pass.hpp"

#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "driver/announcement.hpp"
#include "driver/done_move.hpp"
#include "driver/done_record.hpp"
#include "driver/exactly_once.hpp"
#include "driver/hold_book.hpp"
#include "driver/link_check.hpp"
#include "driver/poster.hpp"
#include "driver/set_aside.hpp"
#include "driver/text_rules.hpp"
#include "driver/tic_fields.hpp"
#include "driver/tic_pass.hpp"
#include "driver/tic_reader.hpp"
#include "driver/tic_scan.hpp"
#include "msgbase/error_hook.hpp"
#include "msgbase/message_base.hpp"
#include "platform/path.hpp"
#include "platform/platform.hpp"

namespace vornak {

namespace {

constexpr const char* INSECURE_SUFFIX = ".sec";
constexpr const char* BAD_SUFFIX = ".bad";

// An area of the file with the settings a five-argument run for it would have: its posting is
// that run's posting. Each keeps the header that its own run would carry from one message to the
// next (the BBS's readers stop at a field's NUL; the bytes behind it are the last message's).
struct Area {
  RunSettings settings;
  MessageHeader last_header{};
};

class ConfigurationMode final : public RunMode {
 public:
  explicit ConfigurationMode(const Configuration& config)
      : config_(config), holds_(config.hold_hours) {
    for (const AreaSettings& area : config.areas) {
      Area entry;
      entry.settings = inbound_settings(config);
      entry.settings.name = area.recipient;
      entry.settings.conferencenumber = area.conference;
      entry.settings.areatag = area.tag;
      areas_.push_back(std::move(entry));
    }
    for (std::size_t i = 0; i < areas_.size(); ++i) by_tag_[upper_case(config.areas[i].tag)] = i;
  }

  // The inbound's: each area's own are in areas_.
  RunSettings settings() override { return inbound_settings(config_); }

  // The hold book, beside the journal.
  Status open_state(const ExactlyOnce& once) override {
    records_.emplace(once.done_directory(), once.stem());
    const platform::Errno error =
        holds_.open(once.done_directory(), once.stem(), once.legacy_stem());
    if (error.ok()) return {};
    return Failed{holds_.failed_path() + ": cannot read the hold book: " +
                  (error.number() == EFBIG ? "larger than any hold book a run writes"
                                           : platform::state_error_text(error.number()))};
  }

  // How a killed run made the message of the .tic in tic (the file it read: its identity and
  // checksum say so): the announcement of the area its own Area line names, if that has one.
  std::optional<Rendering> rendering_of(Run& run, const JournalEntry& entry,
                                        TicReader& tic) override {
    const TicFields fields = read_tic_fields(tic.text());
    const std::optional<std::size_t> area = area_of(fields);
    if (!area) return std::nullopt;
    return render(config_.areas[*area].announcement, fields, entry.announced_name,
                  run.base.resolver.resolve(config_.inbound, entry.announced_name), tic,
                  run.buffers);
  }

  void listed(Run& run, const std::vector<std::string>& tic_names) override {
    waiting_.emplace(run.base.resolver, config_.inbound, tic_names);
  }

  TicOutcome take(Run& run, const std::string& tic_name, TicReader& tic_text) override {
    platform::FileStatus identity;
    if (!opened_for_the_pass(config_.inbound, tic_name, tic_text, &identity))
      return passed_over(tic_name, GONE_SINCE_LISTED);
    const TicFields fields = read_tic_fields(tic_text.text());
    if (fields.extra_area_lines > 0)
      run.report.warn(tic_name + ": more than one Area line; the first counts");
    if (fields.extra_file_lines > 0)
      run.report.warn(tic_name + ": more than one File line; the first counts");
    if (!fields.area)
      return set_aside(run, tic_name, fields.file, BAD_SUFFIX, "it has no Area line", tic_text);
    if (!fields.file)
      return set_aside(run, tic_name, std::nullopt, BAD_SUFFIX, "it has no File line", tic_text);

    const std::optional<std::size_t> area = area_of(fields);
    if (!area) {
      run.report.unconfigured_area();
      const std::string why = "area " + *fields.area + " is not configured here";
      if (config_.unknown_to_bad)
        return set_aside(run, tic_name, fields.file, BAD_SUFFIX, why, tic_text);
      TicOutcome outcome = passed_over(tic_name, why + "; left for another program");
      outcome.other_area = true;
      return outcome;
    }
    if (const Status links = accepted_by_links(config_, fields); !links.ok())
      return set_aside(run, tic_name, fields.file, INSECURE_SUFFIX, "insecure: " + links.reason(),
                       tic_text);

    Result<AnnouncedFile> announced =
        judged_announcement(tic_name, *fields.file + "\n", *fields.file, &run.report);
    if (!announced.ok()) return passed_over(tic_name, announced.reason());
    const std::string name = announced->name;
    AnnouncedTic tic{tic_name, std::move(*announced), identity, std::nullopt, {}};
    const AnnouncementSettings& announcement = config_.areas[*area].announcement;
    if (std::optional<Rendering> rendering =
            render(announcement, fields, name, run.base.resolver.resolve(config_.inbound, name),
                   tic_text, run.buffers)) {
      tic.message_text = std::move(rendering->text);
      tic.subject = std::move(rendering->subject);
    }
    TicOutcome outcome = post(run, areas_[*area], tic, tic_text);
    if (outcome.fate == TicFate::posted) posted_in_[tic_name] = *area;
    return outcome;
  }

  // The command line's word, else the area's: the area this run posted the .tic into, or for
  // one an earlier run posted, the area its Area line names now.
  AfterPosting after_posting(Run& run, const JournalEntry& entry) override {
    if (run.options.after_posting) return *run.options.after_posting;
    std::optional<std::size_t> area;
    if (const auto found = posted_in_.find(entry.tic_name); found != posted_in_.end()) {
      area = found->second;
    } else {
      TicReader tic;
      if (tic.open(platform::make_path(config_.inbound, entry.tic_name)))
        area = area_of(read_tic_fields(tic.text()));
    }
    return area ? config_.areas[*area].after_posting : AfterPosting::keep;
  }

  // Recorded, so that it leaves the done directory once keep_days have passed.
  void moved_into_done(Run& run, const std::string& path) override {
    if (config_.keep_days == 0 || !records_) return;
    if (const platform::Errno error = record_moved(*records_, path); !error.ok())
      run.report.warn("warning: " + records_->moved + ": " + path + " not recorded: " +
                      platform::error_text(error.number()) + "; it stays when keep_days pass");
  }

  void moves_ended(Run& run) override {
    if (records_ && run.once != nullptr)
      prune_done_directory(*records_, run.once->done_directory(), config_.bad, config_.keep_days,
                           run.report);
  }

  // The book anew with what this run holds, whether the pass ended well or not.
  void pass_ended(Run& run) override {
    if (run.options.dry_run) return;
    if (const platform::Errno error = holds_.save(); !error.ok())
      run.report.warn("warning: " + holds_.path() + " not written: " +
                      platform::error_text(error.number()) + "; held .tic files count afresh");
  }

 private:
  static RunSettings inbound_settings(const Configuration& config) {
    RunSettings settings;
    settings.bbsmain = config.bbsmain;
    settings.ticdirectory = config.inbound;
    settings.ticdirectory_as_given = config.inbound;
    settings.shared_settings_made = config.shared_settings_made;
    return settings;
  }

  // The configured area that the .tic's Area line names, whole and case-blind.
  std::optional<std::size_t> area_of(const TicFields& fields) const {
    if (!fields.area) return std::nullopt;
    const auto found = by_tag_.find(upper_case(*fields.area));
    if (found == by_tag_.end()) return std::nullopt;
    return found->second;
  }

  TicOutcome post(Run& run, Area& area, const AnnouncedTic& tic, TicReader& tic_text) {
    run.base.run_header = area.last_header;
    TicOutcome outcome = take_announced_file(run, area.settings, tic, tic_text);
    area.last_header = run.base.run_header;
    if (outcome.fate != TicFate::held) return outcome;

    const bool expired = holds_.held_too_long(tic.tic_name, tic.identity);
    if (!expired || run.options.dry_run) return outcome;
    holds_.let_go(tic.tic_name);
    return set_aside(
        run, tic.tic_name, tic.announced.name, BAD_SUFFIX,
        "held for more than " + std::to_string(config_.hold_hours) + " hours: " + outcome.reason,
        tic_text);
  }

  // Into the bad directory with the suffix, or left where it is when there is none; exit status 3
  // either way, so that the sysop hears of it. Its announced file goes with it only where it is
  // the file that the .tic announces and no other waiting .tic names it (see set_aside.hpp).
  TicOutcome set_aside(Run& run, const std::string& tic_name,
                       const std::optional<std::string>& file, const char* suffix,
                       const std::string& why, TicReader& tic_text) {
    TicOutcome outcome = passed_over(tic_name, why);
    outcome.fate = TicFate::set_aside;
    if (run.options.dry_run) {
      if (!config_.bad) return outcome;
      outcome.reason += "; would be moved to " + *config_.bad;
      waiting_->left(tic_name);  // as a run would have moved it by the time the next one comes
      if (const std::optional<FileVerdict> verdict = its_file(run, tic_name, file, tic_text))
        outcome.reason += verdict->stays_because
                              ? "; its file would stay: " + *verdict->stays_because
                              : ", its file with it";
      return outcome;
    }
    if (!config_.bad) {
      outcome.reason += "; left in the inbound, since no bad directory is configured";
      return outcome;
    }
    const MovedTo tic = move_to_free_name(platform::make_path(config_.inbound, tic_name),
                                          *config_.bad, tic_name + suffix);
    if (!tic.error.ok()) {
      outcome.reason +=
          "; not moved to " + *config_.bad + ": " + platform::error_text(tic.error.number());
      return outcome;
    }
    waiting_->left(tic_name);
    outcome.reason += "; moved to " + tic.target;
    SetAsideEntry entry{
        platform::current().wall_seconds(), base_name(tic.target), tic_name, {}, {}, why};
    const std::optional<FileVerdict> verdict = its_file(run, tic_name, file, tic_text);
    if (verdict && verdict->stays_because) {
      outcome.reason += "; its file stays: " + *verdict->stays_because;
    } else if (verdict) {
      const MovedTo moved = move_to_free_name(verdict->path, *config_.bad, *file + suffix);
      outcome.reason += moved.error.ok()
                            ? ", its file to " + moved.target
                            : ", its file not moved: " + platform::error_text(moved.error.number());
      if (moved.error.ok()) {
        entry.file_target = base_name(moved.target);
        entry.file_name = *file;
      }
    }
    record_set_aside(run, entry);
    return outcome;
  }

  // Why it went, for --status and --release.
  void record_set_aside(Run& run, const SetAsideEntry& entry) {
    if (!records_) return;
    if (const platform::Errno error = append_record(records_->set_aside, set_aside_line(entry));
        !error.ok())
      run.report.warn("warning: " + records_->set_aside + ": why " + entry.tic_name +
                      " was set aside not recorded: " + platform::error_text(error.number()));
  }

  static std::string base_name(const std::string& path) {
    const auto slash = platform::last_separator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }

  // The file that a set-aside .tic names, where that is a plain name of a regular file of the
  // inbound, and why it stays there, if it does.
  struct FileVerdict {
    std::string path;
    std::optional<std::string> stays_because;
  };
  std::optional<FileVerdict> its_file(Run& run, const std::string& tic_name,
                                      const std::optional<std::string>& file, TicReader& tic_text) {
    if (!file || judge_announced_name(*file) != NameVerdict::plain) return std::nullopt;
    FileVerdict verdict;
    verdict.path = run.base.resolver.resolve(config_.inbound, *file);
    platform::FileStatus there;
    if (!platform::current().file_status(verdict.path, there).ok() ||
        there.kind != platform::EntryKind::regular)
      return std::nullopt;
    verdict.stays_because = why_its_file_stays(verdict.path, *file, tic_name, tic_text, *waiting_);
    return verdict;
  }

  const Configuration& config_;
  HoldBook holds_;
  std::vector<Area> areas_;
  std::map<std::string, std::size_t> by_tag_;     // the tags in capitals
  std::optional<WaitingTics> waiting_;            // the listing's .tic files, for set-asides
  std::optional<DoneRecordPaths> records_;        // known once the inbound's turn is taken
  std::map<std::string, std::size_t> posted_in_;  // this run's postings: the area of each .tic
};

}  // namespace

int run_configuration(const Configuration& config, const RunOptions& options, RunReport& report) {
  ConfigurationMode mode(config);
  // How the run ended, for --status; a dry run leaves no trace. Without the done directory (the
  // run could not begin) there is nowhere to put it.
  const auto record_end = [&](const std::string& summary) {
    if (options.dry_run || !options.done_directory) return;
    const DoneRecordPaths paths(*options.done_directory, inbound_stem(config.inbound));
    if (const platform::Errno error = record_last_run(paths, summary); !error.ok())
      report.warn("warning: " + paths.last_run +
                  " not written: " + platform::error_text(error.number()));
  };
  int status = 1;
  try {
    status = run_over_inbound(mode, options, report);
  } catch (const FatalError& failure) {
    std::string text = failure.what();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    record_end(report.summary(1) + "; " + text);
    throw;
  }
  record_end(report.summary(status));
  return status;
}

}  // namespace vornak
