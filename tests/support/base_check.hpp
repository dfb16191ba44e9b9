// vornak-base check run on a base that a test left, and the one finding that a run stopped
// between a header and its index entry may leave behind.
#pragma once

#include <cstddef>
#include <string>

#include "support/bbs_fixture.hpp"
#include "support/process.hpp"

namespace vornak::test {

ProcessResult check_base_tool(const std::string& root);

// The line that check prints for a conference whose index holds entries for all but its last
// header: the state the poster completes on its next run, and the only one a kill may leave.
std::string index_one_behind_line(const BbsFixture& fixture, int conference, std::size_t entries);

}  // namespace vornak::test
