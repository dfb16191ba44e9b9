// DOS file names are case-blind and drop trailing blanks; a DOS emulator on Linux may keep the
// BBS's files as mwork/mconf.dat, and a mailer may write nodelist.z34 for NODELIST.Z34.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii.hpp"
#include "platform/platform.hpp"

namespace vornak::platform {

// The names of one directory, found by their exact name or case-blind in constant time. An MWORK
// may hold ten thousand files, so the names are kept back to back in one string, each behind a
// small head (the next name of its folded form, its length), and the table holds only where they
// start: about twenty bytes a name, not a string object and a tree node each.
class DirectoryNames {
 public:
  // A name held already is not added again.
  void add(std::string_view name);
  bool contains(std::string_view name) const;
  // The first name, in byte order, that without its trailing blanks matches key ignoring the case
  // of the letters A to Z; nothing when none does. key has no trailing blanks.
  std::optional<std::string_view> first_matching(std::string_view key) const;
  std::size_t size() const { return count_; }
  // Every name, in no particular order.
  void for_each(const std::function<void(std::string_view name)>& visit) const;

 private:
  static constexpr std::uint32_t NONE = UINT32_MAX;
  // A name's head: where the next name of the same folded form starts (in byte order), or NONE;
  // then the name's length.
  static constexpr std::size_t NEXT_BYTES = 4;
  static constexpr std::size_t HEAD_BYTES = NEXT_BYTES + 2;

  std::string_view name_at(std::uint32_t at) const;
  std::uint32_t next_of(std::uint32_t at) const;
  void set_next(std::uint32_t at, std::uint32_t next);
  // The slot of key's folded form: the one that holds its first name, or the empty one where it
  // would go.
  std::size_t slot_of(std::string_view key) const;
  void grow();

  // Where a name of size bytes would start: at the end of the last chunk, or at the start of a
  // new one when it does not fit there.
  std::uint32_t room_for(std::size_t size);
  char* byte_at(std::uint32_t at) { return chunks_[at / CHUNK_SIZE].get() + at % CHUNK_SIZE; }
  const char* byte_at(std::uint32_t at) const {
    return chunks_[at / CHUNK_SIZE].get() + at % CHUNK_SIZE;
  }

  // The names and their heads, in chunks of their own that never move: a directory of 10,000
  // names is read without a copy of all it has read so far each time the store doubles, and
  // without the store's spare half.
  static constexpr std::size_t CHUNK_SIZE = 16384;  // holds HEAD_BYTES and a NAME_MAX name
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t used_ = 0;  // bytes used in the last chunk
  std::size_t count_ = 0;
  // NONE: empty; otherwise where (chunk * CHUNK_SIZE + offset) the first name, in byte order, of
  // one folded form starts.
  std::vector<std::uint32_t> slots_;
};

class CaseBlindResolver {
 public:
  // The path of root/relative as it exists: each component of relative (separated by "/") is
  // taken by its exact name when that exists, otherwise by the first name of its directory, in
  // byte order, that matches it ignoring the case of the letters A to Z. Trailing blanks of a
  // component are not part of its name. Where a component has no match, it and the components
  // after it stay as given (so the path names the file that the system would create). root is
  // taken as given. Each directory is read once per resolver, the first time a name is looked
  // up in it, and every later lookup is answered from that reading without a system call; a
  // directory that cannot be read is asked by a status query of the exact name instead.
  [[nodiscard]] std::string resolve(const std::string& root, std::string_view relative);

  // Tells the resolver that path (as resolve gave it) now exists, so that a later lookup of the
  // same name in another case finds it even though its directory was read before it was made.
  void remember(const std::string& path);

  // Reads directory for the resolver (anew, when it was read before) and hands every entry to
  // visit as well, so that a caller that lists a directory and then resolves names in it reads
  // it once. 0, or the listing's errno.
  Errno read_directory(const std::string& directory, const DirectoryVisitor& visit);

  // Hands every name of directory (a path as resolve builds it) to visit as the resolver read it,
  // with the names remembered since, without reading it again: false, visiting nothing, when the
  // resolver has not read it or could not.
  [[nodiscard]] bool names_read(const std::string& directory,
                                const std::function<void(std::string_view name)>& visit) const;

 private:
  // null when the directory cannot be read
  const DirectoryNames* names_in(const std::string& directory);
  std::map<std::string, std::optional<DirectoryNames>> listings_;
};

std::string strip_trailing_blanks(std::string_view name);

// CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9, in any case, with an extension or without
// ("con.txt"): names that DOS and Windows take for a device wherever they stand, so that no BBS
// can hold a file of that name and no announced file may have one.
bool is_device_name(std::string_view name);

}  // namespace vornak::platform
