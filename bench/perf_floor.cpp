// The floor under a run: the file-system work that posting the .tic files of a directory needs,
// and nothing else. It takes the poster's arguments and does per message the same opens, locks,
// appends and copies as the poster, with the same byte-range locks in the same order and every
// open checked as the poster checks it (a regular file), straight on POSIX
// calls: the .tic file opened and read once, the announced file copied into MWORK
// through a temporary file renamed over the target, the text block appended under the lock of
// the conference's record, the record's number raised, a header and an index entry appended,
// the sender's and the recipient's records read and written back under their locks, and the
// system record's count raised. What it leaves out is everything but the file system: no
// compression (the text block holds the .tic file's bytes as they are), no search of the name
// indexes per message (the two users are found once), no progress output, no checks beyond
// what a failed call reports. bench/perf-table sets the poster's time against this program's.
// With --compress it does the run's work on the text as well (see TextWork below).
//
// Usage: perf_floor "name" conferencenumber bbsmain ticdirectory areatag
// Only canonical (upper-case) names of the base are looked for.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "codec/crc32.hpp"
#include "codec/lzss.hpp"
#include "driver/message_text.hpp"
#include "driver/tic_reader.hpp"
#include "driver/tic_scan.hpp"
#include "driver/work_buffers.hpp"
#include "msgbase/records.hpp"

namespace {

using namespace vornak;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "perf_floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

int open_or_fail(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) fail(path);
  return fd;
}

// An open as every open of the run is made: O_NONBLOCK, so that a FIFO in a file's place cannot
// hang it; an fstat, which refuses what is no regular file and gives the length.
int open_checked(const std::string& path, int flags, off_t* length = nullptr) {
  const int fd = open_or_fail(path, flags | O_NONBLOCK);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) fail(path + ": no regular file");
  if (length != nullptr) *length = st.st_size;
  return fd;
}

off_t length_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) fail("fstat");
  return st.st_size;
}

void set_lock(int fd, short type, off_t offset, off_t length) {
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  request.l_start = offset;
  request.l_len = length;
  if (::fcntl(fd, F_OFD_SETLK, &request) != 0) fail("fcntl");
}

void lock(int fd, off_t offset, off_t length) {
  set_lock(fd, F_WRLCK, offset, length);
}

void unlock(int fd, off_t offset, off_t length) {
  set_lock(fd, F_UNLCK, offset, length);
}

void read_at(int fd, void* buffer, std::size_t size, off_t offset) {
  if (::pread(fd, buffer, size, offset) != static_cast<ssize_t>(size)) fail("pread");
}

void write_at(int fd, const void* buffer, std::size_t size, off_t offset) {
  if (::pwrite(fd, buffer, size, offset) != static_cast<ssize_t>(size)) fail("pwrite");
}

// How a lock ends: by its own call, or by the close that follows at once, which releases it as
// the run's platform layer lets it.
enum class Release { unlock, close };

// A record write under its own lock, as every record transfer of the poster is made.
void locked_write_at(int fd, const void* buffer, std::size_t size, off_t offset,
                     Release release = Release::unlock) {
  lock(fd, offset, static_cast<off_t>(size));
  write_at(fd, buffer, size, offset);
  if (release == Release::unlock) unlock(fd, offset, static_cast<off_t>(size));
}

bool ends_in_tic(std::string_view name) {
  if (name.size() <= 4 || name.front() == '.') return false;
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail) c = static_cast<char>(c | 0x20);
  return tail == ".tic";
}

std::vector<std::string> names_in(const std::string& directory, bool tic_only) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) fail(directory);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    if (!tic_only || (entry->d_type == DT_REG && ends_in_tic(entry->d_name)))
      names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::int16_t user_number(const std::vector<UserIndexEntry>& index, const char* name) {
  const std::uint32_t key = name_crc32(name);
  for (const UserIndexEntry& entry : index)
    if (entry.name_checksum.value() == key) return entry.user_number.value();
  return 0;
}

struct Base {
  std::string mwork;
  std::string sysdat1;
  std::int64_t conference = 1;
  int users = -1;
  int usersup = -1;
  std::int64_t sup_size = 0;
  std::int16_t sender = 0;
  std::int16_t recipient = 0;
};

std::int64_t count_of(const std::string& path, std::int64_t record_size) {
  const int fd = open_or_fail(path, O_RDWR);
  const std::int64_t count = length_of(fd) / record_size;
  ::close(fd);
  return count;
}

Base open_base(const std::string& root, const char* recipient, std::int64_t conference) {
  Base base;
  base.mwork = root + "/MWORK/";
  base.sysdat1 = root + "/SYSDAT1.DAT";
  base.conference = conference;
  Sysdat1Record sysdat1{};
  const int sys = open_or_fail(base.sysdat1, O_RDWR);
  read_at(sys, &sysdat1, sizeof sysdat1, 0);
  ::close(sys);
  const std::int64_t conferences = count_of(base.mwork + "MCONF.DAT", CONFERENCE_RECORD_SIZE);
  const std::int64_t areas = count_of(base.mwork + "FAREA.DAT", FILE_AREA_RECORD_SIZE);
  base.sup_size = conferences * std::int64_t{USER_SUP_CONFERENCE_ENTRY_SIZE} +
                  areas * std::int64_t{USER_SUP_AREA_ENTRY_SIZE};

  base.users = open_or_fail(base.mwork + "USERS.DAT", O_RDWR);
  const auto user_count = static_cast<std::size_t>(length_of(base.users) / USER_RECORD_SIZE);
  std::vector<UserIndexEntry> index(user_count);
  const int idx = open_or_fail(base.mwork + "USERS.IDX", O_RDWR);
  if (user_count > 0) read_at(idx, index.data(), user_count * sizeof(UserIndexEntry), 0);
  ::close(idx);
  base.sender = user_number(index, "Vornak Registered");
  base.recipient = user_number(index, recipient);
  base.usersup = open_or_fail(base.mwork + "USERS.SUP", O_RDWR);
  length_of(base.usersup);
  // The poster reads MWORK's names once a run, to replace a file whose name differs in case.
  names_in(base.mwork, false);
  return base;
}

// The announced name from the File line, or empty: the floor does not judge names.
std::string announced_name(std::span<const std::uint8_t> bytes, std::string_view areatag) {
  std::string_view text;
  if (!bytes.empty())
    text = std::string_view(static_cast<const char*>(static_cast<const void*>(bytes.data())),
                            bytes.size());
  if (text.find(areatag) == std::string_view::npos) return {};
  const std::size_t at = text.find("File ");
  if (at == std::string_view::npos) return {};
  std::size_t end = text.find_first_of("\r\n", at);
  if (end == std::string_view::npos) end = text.size();
  return std::string(text.substr(at + 5, end - at - 5));
}

void copy_into(const std::string& source, const std::string& target, unsigned serial) {
  const int from = open_or_fail(source, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
  struct stat st {};
  if (::fstat(from, &st) != 0) fail(source);
  static const std::string pid = std::to_string(::getpid());
  const std::string temporary = target + "." + pid + "." + std::to_string(serial) + ".tmp";
  const int to = open_or_fail(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
  // The poster locks its temporary while it writes it, so that a later run tells a live copy from
  // a killed one's leftover.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (::fcntl(to, F_OFD_SETLK, &whole) != 0) fail("lock of " + temporary);
  for (off_t done = 0; done < st.st_size;) {
    const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr,
                                        static_cast<std::size_t>(st.st_size - done), 0);
    if (n <= 0) fail("copy_file_range");
    done += n;
  }
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(to, times) != 0) fail("futimens");
  ::close(from);
  // Renamed before its close lets go of the lock, as the poster renames it.
  if (::rename(temporary.c_str(), target.c_str()) != 0) fail("rename");
  ::close(to);
}

std::string conference_file(const Base& base, const char* extension) {
  char name[32];
  std::snprintf(name, sizeof name, "M%04d.%s", static_cast<int>(base.conference), extension);
  return base.mwork + name;
}

// stored: the block's bytes after its head.
void post(const Base& base, const std::string& tic_name, std::span<const std::uint8_t> stored_bytes,
          bool compressed, const std::string& announced) {
  const off_t record = static_cast<off_t>((base.conference - 1) * CONFERENCE_RECORD_SIZE);
  const int mconf = open_checked(base.mwork + "MCONF.DAT", O_RDWR);
  lock(mconf, record, CONFERENCE_RECORD_SIZE);

  // The text block, its head and its bytes in one write at the end of M####.TXT.
  static std::array<std::uint8_t, 4 + 65536> block;
  const auto stored = static_cast<std::uint16_t>(std::min<std::size_t>(stored_bytes.size(), 39999));
  MessageTextBlockHead head{};
  head.stored_length = stored;
  head.compressed = compressed ? 1 : 0;
  std::memcpy(block.data(), &head, sizeof head);
  std::memcpy(block.data() + sizeof head, stored_bytes.data(), stored);
  off_t text_offset = 0;
  const int txt = open_checked(conference_file(base, "TXT"), O_RDWR | O_CREAT, &text_offset);
  locked_write_at(txt, block.data(), sizeof head + stored, text_offset, Release::close);
  ::close(txt);

  ConferenceRecord conference{};
  read_at(mconf, &conference, sizeof conference, record);
  const std::uint32_t number = conference.high_message_number.value() + 1;
  conference.high_message_number = number;
  write_at(mconf, &conference, sizeof conference, record);

  MessageHeader header{};
  copy_text(header.date_time, "03/05/24 09:07");
  copy_text(header.from_name, "Vornak Registered");
  copy_text(header.to_name, "Sysop");
  copy_text(header.subject, tic_name.substr(0, 40));
  copy_text(header.attached_file, announced.substr(0, 80));
  header.text_offset = static_cast<std::uint32_t>(text_offset);
  header.message_number = number;
  MessageIndexEntry entry{};
  entry.message_number = static_cast<std::int32_t>(number);
  // Their lengths from the opens' fstat: the header's record, and the index's, which the poster
  // checks is not behind the headers.
  off_t ptr_length = 0;
  off_t idx_length = 0;
  const int ptr = open_checked(conference_file(base, "PTR"), O_RDWR | O_CREAT, &ptr_length);
  const int idx = open_checked(conference_file(base, "IDX"), O_RDWR | O_CREAT, &idx_length);
  const off_t header_record = ptr_length / off_t{MESSAGE_HEADER_SIZE};
  locked_write_at(ptr, &header, sizeof header, header_record * off_t{MESSAGE_HEADER_SIZE});
  locked_write_at(idx, &entry, sizeof entry, header_record * off_t{MESSAGE_INDEX_ENTRY_SIZE});
  ::close(ptr);
  ::close(idx);
  ::close(mconf);  // and with it the record's lock
}

// A read and a write back of one record under one lock held over both.
template <std::size_t Size>
void raise_record(int fd, std::int64_t record_number, std::int64_t record_size,
                  Release release = Release::unlock) {
  std::array<std::uint8_t, Size> bytes{};
  const auto size = static_cast<std::size_t>(record_size);
  if (size > bytes.size()) fail("record size");
  const auto offset = static_cast<off_t>((record_number - 1) * record_size);
  lock(fd, offset, static_cast<off_t>(size));
  read_at(fd, bytes.data(), size, offset);
  ++bytes[0];
  write_at(fd, bytes.data(), size, offset);
  if (release == Release::unlock) unlock(fd, offset, static_cast<off_t>(size));
}

void credit_and_count(const Base& base) {
  if (base.sender > 0) raise_record<USER_RECORD_SIZE>(base.users, base.sender, USER_RECORD_SIZE);
  if (base.recipient > 0) raise_record<32768>(base.usersup, base.recipient, base.sup_size);
  const int sys = open_checked(base.sysdat1, O_RDWR);
  raise_record<SYSDAT1_RECORD_SIZE>(sys, 1, SYSDAT1_RECORD_SIZE, Release::close);
  ::close(sys);
}

// With --compress, the floor reads each .tic file as the run reads it (as text, once) and
// gathers and compresses its message text as the poster does, through the run's own code: the
// floor plus the run's work on the text, which shows how much of a run is that work.
struct TextWork {
  TicReader reader;
  WorkBuffers buffers = allocate_work_buffers();

  // The stored form of the message text and whether it is compressed; nothing when the file is
  // of another area or has no File line.
  std::optional<std::pair<std::span<const std::uint8_t>, bool>> read(const std::string& tic_name,
                                                                     std::string_view areatag,
                                                                     std::string& announced) {
    if (!reader.open(tic_name) || !tic_names_area(reader, areatag)) return std::nullopt;
    reader.rewind();
    const std::optional<std::string> rest = find_file_line(reader);
    if (!rest) return std::nullopt;
    announced = std::string(announced_name_of(*rest));
    reader.rewind();
    const std::uint16_t gathered = gather_text(reader, buffers.text_buffer.get());
    const std::uint32_t packed =
        lzss_compress(buffers.text_buffer.get(), gathered, buffers.packed_buffer.get(), gathered,
                      buffers.packer_work.get());  // the room the run gives it
    const bool compressed = packed < gathered;
    const std::uint8_t* stored =
        compressed ? buffers.packed_buffer.get() : buffers.text_buffer.get();
    const std::size_t length = compressed ? packed : gathered;
    return std::make_pair(std::span<const std::uint8_t>(stored, length), compressed);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const bool compress = argc > 1 && std::string_view(argv[1]) == "--compress";
  if (compress) {
    --argc;
    ++argv;
  }
  if (argc < 6) {
    std::fprintf(
        stderr,
        "usage: perf_floor [--compress] \"name\" conferencenumber bbsmain ticdir areatag\n");
    return 2;
  }
  const std::string ticdirectory = argv[4];
  const std::string_view areatag = argv[5];
  const Base base = open_base(argv[3], argv[1], std::atoi(argv[2]));
  if (::chdir(ticdirectory.c_str()) != 0) fail(ticdirectory);

  static std::array<std::uint8_t, 65536> bytes;
  std::optional<TextWork> text_work;
  if (compress) text_work.emplace();
  unsigned serial = 0;
  for (const std::string& tic_name : names_in(".", true)) {
    std::string announced;
    std::span<const std::uint8_t> stored;
    bool compressed = false;
    if (text_work) {
      const auto text = text_work->read(tic_name, areatag, announced);
      if (!text) continue;
      std::tie(stored, compressed) = *text;
    } else {
      off_t length = 0;
      const int fd = open_checked(tic_name, O_RDONLY, &length);
      const auto size = static_cast<std::size_t>(std::min<off_t>(length, bytes.size()));
      read_at(fd, bytes.data(), size, 0);
      ::close(fd);
      stored = std::span<const std::uint8_t>(bytes.data(), size);
      announced = announced_name(stored, areatag);
    }
    if (announced.empty()) continue;
    copy_into(ticdirectory + "/" + announced, base.mwork + announced, ++serial);
    post(base, tic_name, stored, compressed, announced);
    credit_and_count(base);
  }
  return 0;
}
