// The configuration mode's file (vornak --config FILE): the whole inbound of many file echoes in
// one run. TOML, read by toml++ once toml_scan.hpp has found nothing in it that trips toml++;
// every fault is one line "FILE:LINE:COLUMN: what is wrong", found before any file of the base or
// the inbound is opened. Unknown keys are faults: a typo must not quietly turn a check off.
//
//   bbsmain = "/srv/bbs"              # required; relative paths are the file's directory's
//   inbound = "/srv/mailer/inbound"   # required
//   done = "/srv/mailer/tic-done"     # required: the inbound's lock and journal live there
//   bad = "/srv/mailer/tic-bad"       # where insecure and expired .tic files go (optional)
//   log = "/var/log/vornak.events"    # optional
//   check = true                      # default true
//   recipient = "All"                 # default "All"
//   hold_hours = 48                   # default 48
//   secure = true                     # default true once a [[link]] is given, false without
//                                     # one; true needs at least one [[link]]
//   template = """..."""              # the message, for every area without one (optional)
//   subject = "{file}: {desc}"        # the subject, likewise (optional)
//   after_posting = "move"            # "move" (default), "keep" or "delete": see after_posting.hpp
//   keep_days = 30                    # default 30; 0 keeps what was moved into done for ever
//   unknown = "leave"                 # "leave" (default) or "bad": a .tic of no [[area]]
//   [[area]]
//   tag = "FIDONEWS"                  # required, compared case-blind and whole
//   conference = 3                    # required, 1..32767
//   recipient = "Sysop"               # optional
//   template = """..."""              # optional, as subject
//   after_posting = "keep"            # optional, the file's default otherwise
//   [[link]]
//   address = "2:280/464"             # zone:net/node[.point][@domain]
//   password = "SECRET"               # not empty
//
// The paths must not stand for each other (paths_in_conflict): the log is not the file itself
// and lies in none of bbsmain, MWORK and the inbound; done and bad are none of these three. Done
// and bad may be one directory: what a set-aside .tic becomes (NAME.sec, NAME.bad, and the
// numbered names after them) never has the name of a posted .tic (NAME.TIC and its numbered
// names) nor of the run's state (.vornak-*), and no move replaces a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/after_posting.hpp"
#include "driver/announcement.hpp"
#include "driver/fido_address.hpp"
#include "driver/result.hpp"

namespace vornak {

inline constexpr int DEFAULT_HOLD_HOURS = 48;
inline constexpr int DEFAULT_KEEP_DAYS = 30;

struct AreaSettings {
  std::string tag;  // in CP437, as .tic files carry it
  std::int16_t conference = 0;
  std::string recipient;  // normalised as the command line's name is; the file's default if unset
  AnnouncementSettings announcement;                // see announcement.hpp
  AfterPosting after_posting = AfterPosting::move;  // the file's default if unset
};

struct LinkSettings {
  FidoAddress address;
  std::string password;  // never logged or shown
};

struct Configuration {
  std::string path;     // the file, as given
  std::string file;     // the file, absolute; empty when only its text was parsed
  std::string bbsmain;  // absolute, as every path below
  std::string inbound;
  std::string done;
  std::optional<std::string> bad;
  std::optional<std::string> log;
  bool check = true;
  std::string recipient = "All";
  int hold_hours = DEFAULT_HOLD_HOURS;
  bool secure = false;  // true when the file lists a link and does not say otherwise
  // The base is on a shared file system whose clients and server have the settings that the
  // guide to many nodes gives: the run's warning about it is not given.
  bool shared_settings_made = false;
  AfterPosting after_posting = AfterPosting::move;
  int keep_days = DEFAULT_KEEP_DAYS;  // 0: for ever
  bool unknown_to_bad = false;        // unknown = "bad": a .tic of no area is set aside
  std::vector<AreaSettings> areas;
  std::vector<LinkSettings> links;
  // The file sets no key at all (comments and blank lines only, as the package ships it): a run
  // says so and does nothing, and every other field is left as it is here.
  bool sets_nothing = false;
};

// The configuration in the file's text; paths relative to directory (the file's own). The line
// that says what is wrong, "PATH:LINE:COLUMN: ...", otherwise; where keys are unknown, a line for
// each of them (every one the reading met), ended by '\n' but the last, before that line. Given
// unknown_keys, a file whose only faults are unknown keys is read, and their lines go there
// (--check-config tells them with every other problem).
Result<Configuration> parse_configuration(std::string_view text, const std::string& path,
                                          const std::string& directory,
                                          std::vector<std::string>* unknown_keys = nullptr);

// The file read (through the platform seam) and parsed; relative paths in it are taken from its
// own directory, and a relative path of the file from start_directory. A file larger than
// MOST_CONFIGURATION_BYTES (toml_scan.hpp) is not read.
Result<Configuration> read_configuration(const std::string& path,
                                         const std::string& start_directory,
                                         std::vector<std::string>* unknown_keys = nullptr);

// Where the paths stand for each other or for the base, each one line "PATH: what is wrong".
// Compared by what they are (device and inode), not by how they are written: another spelling of
// a directory, or a symbolic link to it, is the directory. A path that does not exist is no
// conflict (whether it must exist is checked apart).
std::vector<std::string> paths_in_conflict(const Configuration& config);

// The warning for a file that holds a link's password and that users other than its owner may
// read: every user (the "other" read bit), or a group that is not the BBS's (MWORK's, or
// bbsmain's where MWORK cannot be looked at). Nothing otherwise.
std::optional<std::string> password_exposure(const Configuration& config);

}  // namespace vornak
