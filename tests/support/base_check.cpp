#include "support/base_check.hpp"

#include <cstdio>

namespace vornak::test {

ProcessResult check_base_tool(const std::string& root) {
  return run_process({VORNAK_BASE_BIN, "check", root});
}

std::string index_one_behind_line(const BbsFixture& fixture, int conference, std::size_t entries) {
  // The headers' file as the check names it: its canonical name, whatever the tree's case.
  char ptr_name[32];
  std::snprintf(ptr_name, sizeof ptr_name, "MWORK/M%04d.PTR", conference);
  return fixture.path(fixture.conference_file(conference, "IDX")) + ": " + std::to_string(entries) +
         " entries for the " + std::to_string(entries + 1) + " headers of " + ptr_name +
         ": one entry behind, as a run stopped between a header and its entry leaves it; the "
         "next posting completes it\n";
}

}  // namespace vornak::test
