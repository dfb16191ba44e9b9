// A .tic file read the way DOS text mode reads it, with the line ends that TIC readers accept: a
// carriage return that a line feed follows is dropped (CR LF, and the CR CR LF of a file that went
// through two text-mode copies), a run of carriage returns that no line feed follows ends a line
// as one newline, and a Ctrl-Z ends the file, since mailers still write all of them. Lines come as
// fgets gives them: at most N characters, up to and including the next newline. A NUL byte is
// kept in the buffer like any other, so the C string of a line ends at its first NUL.
//
// The file is read once, when it is opened, and closed again at once: the area test, the
// File-line search and the message text then each read its text from the start (rewind) without
// another system call. Only the characters that any of them can reach are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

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

  // Reads the file's text (closing the file again); false when it cannot be opened for reading
  // (open_error tells why). identity, when given, receives the status of the very file that was
  // read, from its descriptor.
  bool open(const std::string& path, platform::FileStatus* identity = nullptr);
  int open_error() const { return open_error_; }

  // Back to the start of the text, as a second open of the file would be.
  void rewind();

  // text as though it had been read from a file whose lines end in a line feed alone (a sample
  // .tic that --check-config shows announcements for).
  void load(std::string_view text);

  // Fills buffer with at most buffer.size() - 1 characters, stopping after a newline, and a NUL
  // behind them. false, with the buffer untouched, when no character was left to read.
  bool read_line(std::span<char> buffer) { return read_piece(buffer).has_value(); }

  // What a read took of its line: the C string in the buffer stops at a NUL byte, the line does
  // not, so a reader that must know where lines start asks here.
  struct Piece {
    std::size_t length = 0;  // the characters put in the buffer, NULs and the newline counted
    bool ends_line = false;  // the last of them is the line's newline
  };
  // read_line, telling what it took.
  std::optional<Piece> read_piece(std::span<char> buffer);

  // Set once a read has met the end of the file, a Ctrl-Z or a read error.
  bool at_eof() const { return eof_; }

  // The whole text kept, as the reads give it: one line feed for each line end.
  std::string_view text() const { return {text_.data(), text_.size()}; }

  // The CRC-32 and the count of the bytes that open read from the file, as they came, before
  // anything was done to their carriage returns or Ctrl-Z: the whole file, unless a Ctrl-Z or the
  // text reaching TIC_TEXT_LIMIT ended the reading first, with the read that met it. Taken in the
  // one pass over the bytes, to tell one delivery of a .tic from another.
  std::uint32_t raw_crc32() const { return raw_crc32_; }
  std::int64_t raw_bytes() const { return raw_bytes_; }

 private:
  void read_text(int fd, std::int64_t length);
  std::size_t close_up(std::size_t start, std::size_t stop);

  std::vector<char> text_;  // the file's characters, line ends as above, cut at a Ctrl-Z
  std::size_t position_ = 0;
  bool eof_ = false;
  int open_error_ = 0;  // the errno of the last open that failed
  // The text so far ends in a run of carriage returns whose end is still to come: its last byte
  // stands for it until the next bytes tell whether a line feed follows.
  bool open_return_run_ = false;
  std::uint32_t raw_crc32_ = 0;
  std::int64_t raw_bytes_ = 0;
};

}  // namespace vornak
