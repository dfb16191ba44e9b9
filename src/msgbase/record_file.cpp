#include "msgbase/record_file.hpp"

#include <limits>

#include "platform/platform.hpp"

namespace vornak {

bool record_offset(std::int32_t record_number, std::int64_t record_size, std::int64_t& offset) {
  if (record_number < 1 || record_number > LAST_RECORD_NUMBER) return false;
  offset = std::int64_t{record_number - 1} * record_size;
  return true;
}

std::int32_t record_count(const ShareStream& stream, std::int64_t record_size) {
  const std::int64_t length = stream.length();
  if (length < 0 || record_size <= 0) return 0;
  const std::int64_t count = length / record_size;
  constexpr std::int64_t most = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(count > most ? most : count);
}

void seek_record(ShareStream& stream, std::int32_t record_number, std::int64_t record_size,
                 const char* message) {
  std::int64_t offset = 0;
  if (!record_offset(record_number, record_size, offset) || !stream.seek(offset))
    error_hook("%s", message);
}

RecordRead read_at(ShareStream& stream, std::int64_t offset, void* buffer, std::uint16_t size) {
  if (!stream.seek(offset)) return RecordRead::not_reached;
  return share_fread(buffer, size, 1, stream) == 1 ? RecordRead::read : RecordRead::not_read;
}

ShareStreamPtr open_or_create(const std::string& path) {
  if (auto stream = share_fopen(path, "r+b", SHARE_DENY_NONE)) return stream;
  // A file that exists but cannot be opened (another node holds it, a directory in its place, no
  // permission) is never created anew over it.
  if (platform::current().entry_kind(path) != platform::EntryKind::missing) return nullptr;
  return share_fopen(path, "w+b", SHARE_DENY_NONE);
}

namespace {

// A dry run creates nothing: an absent file stands in as the empty one a real run would create,
// where a real run could create it (its directory is there).
ShareStreamPtr open_for_reading(const std::string& path) {
  if (auto stream = share_fopen(path, "rb", SHARE_DENY_NONE)) return stream;
  platform::Platform& os = platform::current();
  const auto slash = path.find_last_of('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  if (os.entry_kind(path) != platform::EntryKind::missing ||
      os.entry_kind(directory) != platform::EntryKind::directory)
    return nullptr;
  forget_failure();  // the absent file is no failure
  return std::make_unique<ShareStream>(ShareStream::NO_FILE, path);
}

}  // namespace

ShareStreamPtr open_record_file(MessageBase& base, std::string_view relative,
                                const FileMessages& messages) {
  const std::string path = base_path(base, relative);
  ShareStreamPtr stream = base.read_only ? open_for_reading(path) : open_or_create(path);
  if (!stream) error_hook("%s", messages.open_failed);
  return stream;
}

}  // namespace vornak
