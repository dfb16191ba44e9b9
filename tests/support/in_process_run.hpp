// Runs the whole program inside the test process, as main() would, so that a fake platform
// installed by the test stands under every call. Its standard output and standard error are
// captured. The run changes the current directory to its tic directory, as a real run does.
#pragma once

#include <string>
#include <vector>

namespace vornak::test {

struct InProcessResult {
  int exit_status;
  std::string out;
  std::string err;
};

// arguments without the program's name.
InProcessResult run_in_process(const std::vector<std::string>& arguments);

}  // namespace vornak::test
