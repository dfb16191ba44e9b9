// A .tic file read the way DOS text mode reads it: every carriage return is dropped and a Ctrl-Z
// ends the file, since mailers still write both. Lines come as fgets gives them: at most N
// characters, up to and including the next newline. A NUL byte is kept in the buffer like any
// other, so the C string of a line ends at its first NUL.
//
// The file is read once, when it is opened, and closed again at once: the area test, the
// File-line search and the message text then each read its text from the start (rewind) without
// another system call. Only the characters that any of them can reach are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vornak {

// The most characters of a .tic file that anything reads: the message text's 200 lines of at most
// 255 characters (the area test and the File-line search read fewer). A reader ends its text
// there, as though the file ended.
inline constexpr std::size_t TIC_TEXT_LIMIT = 200 * 255;

class TicReader {
 public:
  TicReader() = default;
  ~TicReader();
  TicReader(const TicReader&) = delete;
  TicReader& operator=(const TicReader&) = delete;

  // Reads the file's text (closing the file again); false when it cannot be opened for reading,
  // with open_error() telling why.
  bool open(const std::string& path);
  int open_error() const { return open_error_; }

  // Back to the start of the text, as a second open of the file would be.
  void rewind();

  // Fills buffer with at most buffer.size() - 1 characters, stopping after a newline, and a NUL
  // behind them. false, with the buffer untouched, when no character was left to read.
  bool read_line(std::span<char> buffer);

  // Set once a read has met the end of the file, a Ctrl-Z or a read error.
  bool at_eof() const { return eof_; }

 private:
  void read_text(int fd, std::int64_t length);

  std::vector<char> text_;  // the file's characters: carriage returns dropped, cut at a Ctrl-Z
  std::size_t position_ = 0;
  bool eof_ = false;
  int open_error_ = 0;  // the errno of the last open that failed
};

// Opens the .tic file at path; a file that cannot be opened ends the run with
// "Unable to open: %s\n" and the .tic file's name in capitals.
void open_tic_file(TicReader& reader, const std::string& path, const std::string& tic_name);

}  // namespace vornak
