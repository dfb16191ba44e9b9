#include "driver/set_aside.hpp"

#include <cerrno>
#include <utility>

#include "driver/arrival_check.hpp"
#include "driver/tic_fields.hpp"
#include "platform/path.hpp"

namespace vornak {

WaitingTics::WaitingTics(platform::CaseBlindResolver& resolver, std::string inbound,
                         std::vector<std::string> listed)
    : resolver_(resolver), inbound_(std::move(inbound)), listed_(std::move(listed)) {}

// Every .tic of the listing that is still there, posted ones included: they leave only with the
// run's last moves, and those not read yet are still to be posted.
void WaitingTics::read_file_lines() {
  read_ = true;
  TicReader reader;
  for (const std::string& tic_name : listed_) {
    if (gone_.contains(tic_name)) continue;
    if (!reader.open(platform::make_path(inbound_, tic_name))) {
      // Taken by another program since the listing: it names nothing here any more. Any other
      // failure leaves its File line unknown, and so it may name any file.
      if (reader.open_error() != ENOENT) unreadable_.insert(tic_name);
      continue;
    }
    const std::optional<std::string> file = read_tic_fields(reader.text()).file;
    if (!file) continue;
    const std::string path = resolver_.resolve(inbound_, *file);
    naming_[path].insert(tic_name);
    named_by_[tic_name] = path;
  }
  gone_.clear();
}

std::optional<std::string> WaitingTics::other_naming(const std::string& path,
                                                     const std::string& tic_name) {
  if (!read_) read_file_lines();
  for (const std::string& other : unreadable_)
    if (other != tic_name) return other + " cannot be read and may name it";
  const auto found = naming_.find(path);
  if (found == naming_.end()) return std::nullopt;
  for (const std::string& other : found->second)
    if (other != tic_name) return other + " names it too";
  return std::nullopt;
}

void WaitingTics::left(const std::string& tic_name) {
  if (!read_) {
    gone_.insert(tic_name);
    return;
  }
  unreadable_.erase(tic_name);
  const auto named = named_by_.find(tic_name);
  if (named == named_by_.end()) return;
  const auto naming = naming_.find(named->second);
  naming->second.erase(tic_name);
  if (naming->second.empty()) naming_.erase(naming);
  named_by_.erase(named);
}

std::optional<std::string> why_its_file_stays(const std::string& path, const std::string& name,
                                              const std::string& tic_name, TicReader& tic,
                                              WaitingTics& waiting) {
  // A .tic that says nothing of its file's size or CRC does not show that the file is its own.
  const TicClaims claims = read_tic_claims(tic);
  if (claims.problem) return "its " + *claims.problem;
  if (!claims.size && !claims.crc) return "the .tic gives neither Size nor Crc";
  if (std::optional<std::string> other = waiting.other_naming(path, tic_name)) return other;
  // Last, since the CRC reads the whole file.
  const Arrival arrival = check_arrival(path, name, claims);
  return arrival.held_because;
}

}  // namespace vornak
