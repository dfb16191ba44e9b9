/*
 * Finds the real spelling of a path whose components may differ in case or carry trailing blanks.
 * resolve walks the path one component at a time, asks names_in for the listing of the directory
 * reached so far, and appends the name found there. Listings are cached per directory path in
 * listings_, filled by read_directory and extended by remember. Within a listing, a hash table of
 * folded names leads to chains of exact spellings, stored as offsets into chunks.
 */
#include "platform/case_blind.hpp"

#include <cstring>

#include "platform/path.hpp"

namespace vornak::platform {

namespace {

// FNV-1a over the name as DOS compares it: capitals, trailing blanks gone.
std::size_t folded_hash(std::string_view name) {
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  for (const char c : without_trailing_blanks(name)) {
    // Two names that same_folded treats as equal must hash alike, so blanks and case are removed
    // here too. The cast keeps a byte above 127 from being sign-extended into the upper bits of
    // the hash.
    hash ^= static_cast<unsigned char>(to_capital(c));
    hash *= 0x100000001B3ULL;
  }
  return static_cast<std::size_t>(hash);
}

bool same_folded(std::string_view name, std::string_view key) {
  return equal_ignoring_case(without_trailing_blanks(name), key);
}

}  // namespace

std::string strip_trailing_blanks(std::string_view name) {
  return std::string(without_trailing_blanks(name));
}

bool is_device_name(std::string_view name) {
  // The stem before the first dot, without the blanks that DOS drops before it.
  const std::string_view stem = without_trailing_blanks(name.substr(0, name.find('.')));
  // The stem of "con .txt" is "con" and matches here; a name without a dot is its own stem.
  for (const std::string_view device : {"CON", "PRN", "AUX", "NUL"})
    if (equal_ignoring_case(stem, device)) return true;
  // The length test comes first because stem[3] needs four characters; it also turns away "COM10",
  // while "COM0" fails the digit range.
  return stem.size() == 4 &&
         (equal_ignoring_case(stem.substr(0, 3), "COM") ||
          equal_ignoring_case(stem.substr(0, 3), "LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

// --- DirectoryNames -------------------------------------------------------------------------

std::string_view DirectoryNames::name_at(std::uint32_t at) const {
  std::uint16_t length = 0;
  // Names of any length lie between the heads, so a head may start at an unaligned offset; memcpy
  // reads it where a cast pointer could not.
  std::memcpy(&length, byte_at(at) + NEXT_BYTES, sizeof length);
  return std::string_view(byte_at(at) + HEAD_BYTES, length);
}

std::uint32_t DirectoryNames::next_of(std::uint32_t at) const {
  std::uint32_t next = 0;
  std::memcpy(&next, byte_at(at), sizeof next);
  return next;
}

void DirectoryNames::set_next(std::uint32_t at, std::uint32_t next) {
  std::memcpy(byte_at(at), &next, sizeof next);
}

// Open addressing with linear probing over a power-of-two table kept at most three quarters full.
std::size_t DirectoryNames::slot_of(std::string_view key) const {
  // Needs a table that is not empty, and a key already stripped, since only the stored name is
  // stripped in the comparison. The loop has no other end than a match or an empty slot, which the
  // load limit in add guarantees.
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = folded_hash(key) & mask;; slot = (slot + 1) & mask) {
    if (slots_[slot] == NONE || same_folded(name_at(slots_[slot]), key)) return slot;
  }
}

std::uint32_t DirectoryNames::room_for(std::size_t size) {
  // A name and its head never straddle two chunks, so name_at can return one contiguous view.
  if (chunks_.empty() || used_ + size > CHUNK_SIZE) {
    chunks_.push_back(std::make_unique_for_overwrite<char[]>(CHUNK_SIZE));
    used_ = 0;
  }
  // With three chunks and 100 bytes used in the last, this gives 2 * 16384 + 100 = 32868, which
  // byte_at splits back into chunk 2, offset 100.
  const auto at = static_cast<std::uint32_t>((chunks_.size() - 1) * CHUNK_SIZE + used_);
  used_ += size;
  return at;
}

void DirectoryNames::grow() {
  const std::vector<std::uint32_t> old = std::move(slots_);
  slots_.assign(old.empty() ? 16 : old.size() * 2, NONE);
  // Only the first name of each chain is placed again; the rest follow through their heads, which
  // hold offsets that growing the table does not change.
  for (const std::uint32_t first : old) {
    if (first != NONE) slots_[slot_of(without_trailing_blanks(name_at(first)))] = first;
  }
}

void DirectoryNames::add(std::string_view name) {
  // A file name has at most NAME_MAX (255) bytes; a longer one cannot be in a directory.
  if (HEAD_BYTES + name.size() > CHUNK_SIZE || (chunks_.size() + 1) * CHUNK_SIZE >= NONE) return;
  // Growing comes before slot_of, as it would make a slot number found earlier worthless. An empty
  // table grows to 16 slots, and the 13th name (13 * 4 = 52 > 48) takes it to 32.
  if ((count_ + 1) * 4 > slots_.size() * 3) grow();
  // The names of one folded form are chained in byte order, so that the first in the chain is
  // the first of them. The link to change is a slot, or the head of the name before.
  const std::size_t slot = slot_of(without_trailing_blanks(name));
  std::uint32_t before = NONE;
  std::uint32_t next = slots_[slot];
  while (next != NONE && name_at(next) < name) {
    before = next;
    next = next_of(next);
  }
  if (next != NONE && name_at(next) == name) return;

  // Space is taken only after the duplicate check, so a name held already uses no bytes.
  const std::uint32_t at = room_for(HEAD_BYTES + name.size());
  const auto length = static_cast<std::uint16_t>(name.size());
  set_next(at, next);
  std::memcpy(byte_at(at) + NEXT_BYTES, &length, sizeof length);
  std::memcpy(byte_at(at) + HEAD_BYTES, name.data(), name.size());
  // Adding "FOO" where "Foo" is held stops at once, "O" sorting before "o": the slot then points
  // to "FOO", whose head leads to "Foo".
  if (before == NONE) {
    slots_[slot] = at;
  } else {
    set_next(before, at);
  }
  ++count_;
}

bool DirectoryNames::contains(std::string_view name) const {
  if (slots_.empty()) return false;
  for (std::uint32_t at = slots_[slot_of(without_trailing_blanks(name))]; at != NONE;
       at = next_of(at)) {
    if (name_at(at) == name) return true;
  }
  return false;
}

std::optional<std::string_view> DirectoryNames::first_matching(std::string_view key) const {
  if (slots_.empty()) return std::nullopt;
  const std::uint32_t first = slots_[slot_of(key)];
  if (first == NONE) return std::nullopt;
  // The view points into a chunk, so it stays good while names are added, but not once the listing
  // is replaced.
  return name_at(first);
}

void DirectoryNames::for_each(const std::function<void(std::string_view name)>& visit) const {
  // visit must not add names to this listing: a growing table would pull slots_ from under the
  // loop.
  for (const std::uint32_t first : slots_)
    for (std::uint32_t at = first; at != NONE; at = next_of(at)) visit(name_at(at));
}

// --- CaseBlindResolver ----------------------------------------------------------------------

Errno CaseBlindResolver::read_directory(const std::string& directory,
                                        const DirectoryVisitor& visit) {
  // Gathered apart from listings_, so that a listing that fails halfway is never used as a whole
  // one. A failed reading also replaces an earlier good one.
  DirectoryNames names;
  const Errno error =
      current().list_directory(directory, [&](std::string_view name, EntryKind kind) {
        names.add(name);
        if (visit) visit(name, kind);
      });
  if (error.ok()) {
    listings_[directory] = std::move(names);
  } else {
    listings_[directory] = std::nullopt;
  }
  return error;
}

const DirectoryNames* CaseBlindResolver::names_in(const std::string& directory) {
  auto found = listings_.find(directory);
  if (found == listings_.end()) {
    // One that cannot be read is noted as such in listings_, which is what is looked at here.
    (void)read_directory(directory, nullptr);
    found = listings_.find(directory);
  }
  // A directory that failed is found here as an empty optional, so it is not listed again at each
  // lookup.
  return found->second ? &*found->second : nullptr;
}

bool CaseBlindResolver::names_read(const std::string& directory,
                                   const std::function<void(std::string_view name)>& visit) const {
  const auto listing = listings_.find(directory);
  if (listing == listings_.end() || !listing->second) return false;
  listing->second->for_each(visit);
  return true;
}

void CaseBlindResolver::remember(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return;
  // The key must be spelled as resolve built it: "/x" has the parent "/", not an empty string. A
  // directory not yet read needs no note, as its first reading will include the new name.
  const auto listing = listings_.find(slash == 0 ? "/" : path.substr(0, slash));
  if (listing == listings_.end() || !listing->second) return;
  listing->second->add(std::string_view(path).substr(slash + 1));
}

std::string CaseBlindResolver::resolve(const std::string& root, std::string_view relative) {
  std::string path = root;
  // Once a component has no match, nothing below it can be looked up, so the remaining ones are
  // joined without asking.
  bool matching = true;
  while (!relative.empty()) {
    const auto slash = relative.find('/');
    const std::string_view component = without_trailing_blanks(relative.substr(0, slash));
    relative = slash == std::string_view::npos ? std::string_view{} : relative.substr(slash + 1);
    // Doubled or trailing slashes, and components of blanks alone, add nothing to the path.
    if (component.empty()) continue;
    std::string_view name = component;
    if (matching) {
      if (const DirectoryNames* names = names_in(path)) {
        if (!names->contains(component)) {
          const std::optional<std::string_view> match = names->first_matching(component);
          if (match) {
            name = *match;
          } else {
            matching = false;
          }
        }
      } else if (current().entry_kind(make_path(path, component)) == EntryKind::missing) {
        // A directory that may be searched but not read: only the exact name can be found.
        matching = false;
      }
    }
    // make_path copies name, which may be a view into a listing, before the next component can
    // cause another reading.
    path = make_path(path, name);
  }
  return path;
}

}  // namespace vornak::platform
