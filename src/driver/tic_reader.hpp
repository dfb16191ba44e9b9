// A .tic file read the way DOS text mode reads it: every carriage return is dropped and a Ctrl-Z
// ends the file, since mailers still write both. Lines come as fgets gives them: at most N
// characters, up to and including the next newline. A NUL byte is kept in the buffer like any
// other, so the C string of a line ends at its first NUL.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vornak {

class TicReader {
 public:
  TicReader() = default;
  ~TicReader();
  TicReader(const TicReader&) = delete;
  TicReader& operator=(const TicReader&) = delete;

  // false when the file cannot be opened for reading.
  bool open(const std::string& path);

  // Fills buffer with at most buffer.size() - 1 characters, stopping after a newline, and a NUL
  // behind them. false, with the buffer untouched, when no character was left to read.
  bool read_line(std::span<char> buffer);

  // Set once a read has met the end of the file, a Ctrl-Z or a read error.
  bool at_eof() const { return eof_; }

 private:
  // The next character of the text, or -1 at its end.
  int next_character();
  bool refill();

  int fd_ = -1;
  std::int64_t file_offset_ = 0;
  std::array<char, 4096> block_{};
  std::size_t block_length_ = 0;
  std::size_t block_position_ = 0;
  bool eof_ = false;
};

// Opens the .tic file at path; a file that cannot be opened ends the run with
// "Unable to open: %s\n" and the .tic file's name in capitals.
void open_tic_file(TicReader& reader, const std::string& path, const std::string& tic_name);

}  // namespace vornak
