// A .tic that is set aside (insecure, without an Area line, held too long) names a file that its
// sender chose: a netmail bundle, another link's file, a file that a genuine .tic still waits to
// post. Only the sender of the .tic vouches for that name, so the file goes into the bad directory
// with it only where the .tic proves that it announces that very file (its Size and Crc lines
// match it) and no other .tic waiting in the inbound names it. Otherwise the file stays where the
// mailer put it.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "driver/tic_reader.hpp"
#include "platform/case_blind.hpp"

namespace vornak {

// The files that the .tic files of the inbound's listing name, as the pass resolves those names.
// The File lines are read the first time they are asked for, once a run: a set-aside is rare, and
// a run that sets none aside reads no .tic file twice.
class WaitingTics {
 public:
  WaitingTics(platform::CaseBlindResolver& resolver, std::string inbound,
              std::vector<std::string> listed);

  // Why the file at path (as the resolver gives it) is not free to leave with tic_name: another
  // .tic still in the inbound names it in its File line, or one could not be read and so may.
  // Nothing when no other .tic holds it.
  [[nodiscard]] std::optional<std::string> other_naming(const std::string& path,
                                                        const std::string& tic_name);

  // tic_name has left the inbound: what it names is free of it.
  void left(const std::string& tic_name);

 private:
  void read_file_lines();

  platform::CaseBlindResolver& resolver_;
  std::string inbound_;
  std::vector<std::string> listed_;
  std::set<std::string> gone_;  // left before the File lines were read
  bool read_ = false;
  std::map<std::string, std::set<std::string>> naming_;  // a file's path: the .tic files naming it
  std::map<std::string, std::string> named_by_;          // a .tic: the path its File line names
  std::set<std::string> unreadable_;                     // .tic files whose File line is unknown
};

// Why the file at path, which the File line of the .tic in tic names as name, stays in the
// inbound when that .tic is set aside; nothing when it goes with it. path is a regular file.
[[nodiscard]] std::optional<std::string> why_its_file_stays(const std::string& path,
                                                            const std::string& name,
                                                            const std::string& tic_name,
                                                            TicReader& tic, WaitingTics& waiting);

}  // namespace vornak
