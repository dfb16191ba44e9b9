#include "driver/config_pass.hpp"

#include <cerrno>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "driver/announcement.hpp"
#include "driver/done_move.hpp"
#include "driver/exactly_once.hpp"
#include "driver/hold_book.hpp"
#include "driver/leftovers.hpp"
#include "driver/link_check.hpp"
#include "driver/poster.hpp"
#include "driver/set_aside.hpp"
#include "driver/text_rules.hpp"
#include "driver/tic_fields.hpp"
#include "driver/tic_pass.hpp"
#include "driver/tic_reader.hpp"
#include "driver/tic_scan.hpp"
#include "driver/work_buffers.hpp"
#include "msgbase/error_hook.hpp"
#include "msgbase/message_base.hpp"
#include "msgbase/shown_text.hpp"
#include "platform/ascii.hpp"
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

class ConfigPass {
 public:
  ConfigPass(const Configuration& config, const RunOptions& options, WorkBuffers& buffers,
             MessageBase& base, RunReport& report, ExactlyOnce& once, HoldBook& holds)
      : config_(config),
        options_(options),
        buffers_(buffers),
        base_(base),
        report_(report),
        once_(once),
        holds_(holds) {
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

  static RunSettings inbound_settings(const Configuration& config) {
    RunSettings settings;
    settings.bbsmain = config.bbsmain;
    settings.ticdirectory = config.inbound;
    settings.ticdirectory_as_given = config.inbound;
    return settings;
  }

  void run() {
    const RunSettings settings = inbound_settings(config_);
    enter_tic_directory(settings);
    platform::CaseBlindResolver& resolver = base_.resolver;
    const std::vector<std::string> tic_names =
        tic_files_in(resolver, settings.ticdirectory, settings.ticdirectory_as_given);
    once_.expect_postings(tic_names.size());
    waiting_.emplace(resolver, config_.inbound, tic_names);
    TicReader tic_text;
    for (const std::string& tic_name : tic_names) {
      if (passed_over_unread(tic_name, &once_, report_)) continue;
      std::printf("\nReading... %s", tic_name.c_str());
      report_.record(take(tic_name, tic_text));
    }
    std::fputs("\nNo .tic files to process!\n", stdout);
  }

  // How a killed run made the message of the .tic in tic (the file it read: its identity and
  // checksum say so): the announcement of the area its own Area line names, if that has one.
  std::optional<Rendering> rendering_of(const JournalEntry& entry, TicReader& tic) {
    const TicFields fields = read_tic_fields(tic.text());
    const std::optional<std::size_t> area = area_of(fields);
    if (!area) return std::nullopt;
    return render(config_.areas[*area].announcement, fields, entry.announced_name,
                  base_.resolver.resolve(config_.inbound, entry.announced_name), tic, buffers_);
  }

 private:
  // The configured area that the .tic's Area line names, whole and case-blind.
  std::optional<std::size_t> area_of(const TicFields& fields) const {
    if (!fields.area) return std::nullopt;
    const auto found = by_tag_.find(upper_case(*fields.area));
    if (found == by_tag_.end()) return std::nullopt;
    return found->second;
  }

  TicOutcome passed_over(const std::string& tic_name, std::string reason) {
    TicOutcome outcome;
    outcome.tic_name = tic_name;
    outcome.reason = std::move(reason);
    return outcome;
  }

  TicOutcome take(const std::string& tic_name, TicReader& tic_text) {
    platform::FileStatus identity;
    if (!opened_for_the_pass(config_.inbound, tic_name, tic_text, &identity))
      return passed_over(tic_name, GONE_SINCE_LISTED);
    const TicFields fields = read_tic_fields(tic_text.text());
    if (fields.extra_area_lines > 0)
      report_.warn(tic_name + ": more than one Area line; the first counts");
    if (fields.extra_file_lines > 0)
      report_.warn(tic_name + ": more than one File line; the first counts");
    if (!fields.area)
      return set_aside(tic_name, fields.file, BAD_SUFFIX, "it has no Area line", tic_text);
    if (!fields.file)
      return set_aside(tic_name, std::nullopt, BAD_SUFFIX, "it has no File line", tic_text);

    const std::optional<std::size_t> area = area_of(fields);
    if (!area)
      return passed_over(
          tic_name, "area " + *fields.area + " is not configured here; left for another program");
    if (const Status links = accepted_by_links(config_, fields); !links.ok())
      return set_aside(tic_name, fields.file, INSECURE_SUFFIX, "insecure: " + links.reason(),
                       tic_text);

    TicReading reading = judged_announcement(tic_name, *fields.file + "\n", *fields.file);
    if (!reading.warning.empty()) report_.warn(reading.warning);
    if (!reading.announced) return passed_over(tic_name, reading.passed_over_because);
    const std::string name = reading.announced->name;
    AnnouncedTic tic{tic_name, std::move(*reading.announced), identity, std::nullopt, {}};
    const AnnouncementSettings& announcement = config_.areas[*area].announcement;
    if (announcement.message || announcement.subject) {
      Rendering rendering =
          *render(announcement, fields, name, base_.resolver.resolve(config_.inbound, name),
                  tic_text, buffers_);
      tic.message_text = std::move(rendering.text);
      tic.subject = std::move(rendering.subject);
    }
    return post(areas_[*area], tic, tic_text);
  }

  TicOutcome post(Area& area, const AnnouncedTic& tic, TicReader& tic_text) {
    base_.run_header = area.last_header;
    TicOutcome outcome = take_announced_file(area.settings, options_, buffers_, base_,
                                             base_.resolver, tic, tic_text, report_, &once_);
    area.last_header = base_.run_header;
    if (outcome.fate != TicFate::held) return outcome;

    const bool expired = holds_.held_too_long(tic.tic_name, tic.identity);
    if (!expired || options_.dry_run) return outcome;
    holds_.let_go(tic.tic_name);
    return set_aside(
        tic.tic_name, tic.announced.name, BAD_SUFFIX,
        "held for more than " + std::to_string(config_.hold_hours) + " hours: " + outcome.reason,
        tic_text);
  }

  // Into the bad directory with the suffix, or left where it is when there is none; exit status 3
  // either way, so that the sysop hears of it. Its announced file goes with it only where it is
  // the file that the .tic announces and no other waiting .tic names it (see set_aside.hpp).
  TicOutcome set_aside(const std::string& tic_name, const std::optional<std::string>& file,
                       const char* suffix, const std::string& why, TicReader& tic_text) {
    TicOutcome outcome = passed_over(tic_name, why);
    outcome.fate = TicFate::set_aside;
    if (options_.dry_run) {
      if (!config_.bad) return outcome;
      outcome.reason += "; would be moved to " + *config_.bad;
      waiting_->left(tic_name);  // as a run would have moved it by the time the next one comes
      if (const std::optional<FileVerdict> verdict = its_file(tic_name, file, tic_text))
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
    const std::optional<FileVerdict> verdict = its_file(tic_name, file, tic_text);
    if (!verdict) return outcome;
    if (verdict->stays_because) {
      outcome.reason += "; its file stays: " + *verdict->stays_because;
      return outcome;
    }
    const MovedTo moved = move_to_free_name(verdict->path, *config_.bad, *file + suffix);
    outcome.reason += moved.error.ok()
                          ? ", its file to " + moved.target
                          : ", its file not moved: " + platform::error_text(moved.error.number());
    return outcome;
  }

  // The file that a set-aside .tic names, where that is a plain name of a regular file of the
  // inbound, and why it stays there, if it does.
  struct FileVerdict {
    std::string path;
    std::optional<std::string> stays_because;
  };
  std::optional<FileVerdict> its_file(const std::string& tic_name,
                                      const std::optional<std::string>& file, TicReader& tic_text) {
    if (!file || judge_announced_name(*file) != NameVerdict::plain) return std::nullopt;
    FileVerdict verdict;
    verdict.path = base_.resolver.resolve(config_.inbound, *file);
    platform::FileStatus there;
    if (!platform::current().file_status(verdict.path, there).ok() ||
        there.kind != platform::EntryKind::regular)
      return std::nullopt;
    verdict.stays_because = why_its_file_stays(verdict.path, *file, tic_name, tic_text, *waiting_);
    return verdict;
  }

  const Configuration& config_;
  const RunOptions& options_;
  WorkBuffers& buffers_;
  MessageBase& base_;
  RunReport& report_;
  ExactlyOnce& once_;
  HoldBook& holds_;
  std::vector<Area> areas_;
  std::map<std::string, std::size_t> by_tag_;  // the tags in capitals
  std::optional<WaitingTics> waiting_;         // the listing's .tic files, for set-asides
};

}  // namespace

int run_configuration(const Configuration& config, const RunOptions& options, RunReport& report) {
  const StrandedFileWarning stranded_file_warning(report);
  WorkBuffers buffers = allocate_work_buffers();
  const RunSettings settings = ConfigPass::inbound_settings(config);

  ExactlyOnce once(*options.done_directory, config.inbound);
  if (const Status begun = once.begin(options.dry_run, report); !begun.ok()) {
    report.warn(begun.reason());
    return 1;
  }
  HoldBook holds(config.hold_hours);
  if (const platform::Errno error =
          holds.open(*options.done_directory, once.stem(), once.legacy_stem());
      !error.ok()) {
    report.warn(holds.path() + ": cannot read the hold book: " +
                (error.number() == EFBIG ? "larger than any hold book a run writes"
                                         : platform::state_error_text(error.number())));
    return 1;
  }

  MessageBase base(config.bbsmain);
  open_base_for_run(base, options, report);
  ConfigPass pass(config, options, buffers, base, report, once, holds);
  // A killed run's announcement is looked for as it was made.
  once.settle_earlier_runs(
      settings, buffers, base, report,
      [&](const JournalEntry& entry, TicReader& tic) { return pass.rendering_of(entry, tic); });

  const auto save_holds = [&] {
    if (options.dry_run) return;
    if (const platform::Errno error = holds.save(); !error.ok())
      report.warn("warning: " + holds.path() + " not written: " +
                  platform::error_text(error.number()) + "; held .tic files count afresh");
  };
  const bool moved = once.pass_then_move(settings, base, report, options.dry_run, [&] {
    try {
      pass.run();
    } catch (const FatalError&) {
      save_holds();
      throw;
    }
    save_holds();
  });
  if (!moved) return 1;
  return report.set_aside() > 0 ? SET_ASIDE_STATUS : 0;
}

}  // namespace vornak
