// The sysop's commands over a message base: init makes a sample base in a new directory;
// conferences shows the base's conferences, list and read a conference's messages. These three go
// through the same shared-file layer and record locks as the poster, so they can run while the
// BBS and the poster are at work, and they never write to the base.
#pragma once

#include "tools/command.hpp"

namespace vornak::tools {

int init_command(const Arguments& arguments);         // DIR
int conferences_command(const Arguments& arguments);  // DIR
// list and read show the base's CP437 text in UTF-8 where the locale's character set is UTF-8,
// the bytes as stored otherwise; a first argument --raw gives the bytes as stored in any locale.
inline constexpr const char* RAW_OPTION = "--raw";
int list_command(const Arguments& arguments);  // [--raw] DIR CONF
int read_command(const Arguments& arguments);  // [--raw] DIR CONF NUMBER

}  // namespace vornak::tools
