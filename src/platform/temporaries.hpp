// The temporaries that copies are written under before they take their final name: one form of
// name for the copy into MWORK, the copy of a move across file systems and whoever looks for
// their leftovers (a run at start-up, vornak-base check).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace vornak::platform {

// ".NAME.<16 hex digits>.tmp" beside NAME: hidden from a DOS program's directory search and
// from the inbound's "*.tic", and telling which file it was to become.
inline constexpr std::size_t TEMPORARY_KEY_DIGITS = 16;
std::string temporary_name(std::string_view target_name, std::string_view key);
// The next key of a run whose secret is run_key (random bytes from the system, asked for once a
// run): the run's key and a counter mixed by splitmix64's finaliser, as TEMPORARY_KEY_DIGITS hex
// digits. No other user can guess one in advance, so a planted file or link of that name cannot
// be waiting for the copy, and a run that copies thousands of files asks for random bytes once.
std::string next_temporary_key(std::uint64_t run_key);
// The NAME of a temporary of that form, or nothing for any other name.
std::optional<std::string_view> temporary_target(std::string_view name);

// A temporary left by a copy that was killed is one that no copy holds locked: a live copy holds
// an exclusive lock on the whole of its temporary from its creation to its final name, on this
// host or another one that shares the disk, where a pid would say nothing. An age is asked for
// besides, for a file system without working locks.
inline constexpr std::int64_t LEFTOVER_AGE_SECONDS = 3600;

enum class LeftoverFate {
  removed,
  held,       // a live copy writes it
  too_young,  // not held, but modified less than the age asked for
  kept,       // could not be looked at or removed: see the error
};

struct Leftover {
  std::string path;
  std::string target_name;  // the NAME of ".NAME.<key>.tmp"
  LeftoverFate fate = LeftoverFate::kept;
  std::int64_t age_seconds = 0;  // since its last modification
  int error = 0;                 // kept: why
};

using LeftoverVisitor = std::function<void(const Leftover& leftover)>;

// Removes every temporary of the copies' form among names (those of directory's entries, as a
// listing gave them) that nobody holds and that is at least older_than_seconds old; visit sees
// each one found, in the order of its name, whatever became of it.
void remove_stale_temporaries(const std::string& directory, std::vector<std::string> names,
                              std::int64_t older_than_seconds, const LeftoverVisitor& visit);
// The same after a listing of directory of its own: 0, or the listing's errno.
Errno remove_stale_temporaries(const std::string& directory, std::int64_t older_than_seconds,
                               const LeftoverVisitor& visit);

}  // namespace vornak::platform
