#include "support/fake_platform.hpp"

namespace vornak::test {

int FakePlatform::open_file(const std::string& path, platform::OpenKind kind,
                            std::int64_t* length) {
  ++open_attempts_;
  if (open_refusals_ > 0) {
    --open_refusals_;
    return -open_error_;
  }
  return PosixPlatform::open_file(path, kind, length);
}

int FakePlatform::lock_region(int fd, std::int64_t offset, std::int64_t length) {
  lock_attempts_.push_back({fd, offset, length});
  if (lock_grants_before_refusals_ > 0) {
    --lock_grants_before_refusals_;
  } else if (lock_refusals_ > 0) {
    --lock_refusals_;
    return lock_error_;
  }
  return real_locks_ ? PosixPlatform::lock_region(fd, offset, length) : 0;
}

int FakePlatform::unlock_region(int fd, std::int64_t offset, std::int64_t length) {
  unlocks_.push_back({fd, offset, length});
  return real_locks_ ? PosixPlatform::unlock_region(fd, offset, length) : 0;
}

void FakePlatform::pause_ms(unsigned milliseconds) {
  pauses_.push_back(milliseconds);
  if (real_pauses_) PosixPlatform::pause_ms(milliseconds);
}

}  // namespace vornak::test
