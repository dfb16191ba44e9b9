// What the pass reads of a .tic file: whether the area tag occurs in its first chunks, and the
// File line. A chunk is what one fgets of 32 characters gives, so a long line counts as several
// chunks and an area tag that the 32-character cut splits is not found. Mailers put both near the
// top, so only the first chunks are read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "driver/tic_reader.hpp"

namespace vornak {

inline constexpr std::size_t TIC_CHUNK_CHARS = 32;
inline constexpr int AREA_CHUNKS = 21;
inline constexpr int FILE_CHUNKS = 11;
// The header's attached_file field holds 80 characters and its NUL.
inline constexpr std::size_t ANNOUNCED_NAME_CHARS = 80;

// true when areatag occurs, case exact, in one of the reader's next AREA_CHUNKS chunks.
bool tic_names_area(TicReader& reader, std::string_view areatag);

// The first of the reader's next FILE_CHUNKS chunks that holds "File ", without its first five
// characters (whatever they are), exactly as read; nothing when none holds it.
std::optional<std::string> find_file_line(TicReader& reader);

// The announced name in such a rest: leading blanks go; the newline of its line goes and the
// blanks before it stay; without a newline, trailing blanks go.
std::string_view announced_name_of(std::string_view rest);

enum class NameVerdict { plain, not_plain, too_long, base_file };

// A name that could reach outside the tic directory or MWORK, or match several files, is not
// plain: empty, "." or ".." (trailing blanks aside), or one with ":", "\", "/", "*" or "?". No
// DOS name holds a control character, so one with a byte below 0x20 or 0x7F is not plain either.
// A plain name of one of the files that the message base keeps in MWORK is a base_file.
NameVerdict judge_announced_name(std::string_view name);

// true for the name of a file that the message base keeps in MWORK, in any case of its letters
// and with trailing blanks ignored: MCONF.DAT, FAREA.DAT, USERS.DAT, USERS.SUP, USERS.IDX,
// ALIAS.IDX, and a conference's M####.TXT, .PTR or .IDX.
bool is_base_file_name(std::string_view name);

}  // namespace vornak
