// The sysop's commands over a message base: init makes a sample base in a new directory; list and
// read show a conference's messages. list and read go through the same shared-file layer and
// record locks as the poster, so they can run while the BBS and the poster are at work, and they
// never write to the base.
#pragma once

#include <string>
#include <vector>

namespace vornak::tools {

// Each takes the arguments after the command's name, as many as the comment shows (main checks
// the count), and returns the exit status. Every failure is one line on standard error and
// status 1.
int init_command(const std::vector<std::string>& arguments);  // DIR
int list_command(const std::vector<std::string>& arguments);  // DIR CONF
int read_command(const std::vector<std::string>& arguments);  // DIR CONF NUMBER

}  // namespace vornak::tools
