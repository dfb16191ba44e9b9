// build/vornak "name" conferencenumber bbsmain ticdirectory areatag
#include <cstdio>
#include <exception>
#include <new>

#include "driver/startup.hpp"
#include "msgbase/error_hook.hpp"

int main(int argc, char** argv) {
  try {
    return vornak::start_up(argc, argv);
  } catch (const vornak::FatalError& failure) {
    // The message stands exactly as formatted: the BBS's messages carry their own newline, or none.
    std::fputs(failure.what(), stdout);
  } catch (const std::bad_alloc&) {
    std::fputs("Not enough memory!", stdout);
  } catch (const std::exception& failure) {
    std::printf("%s\n", failure.what());
  }
  return 1;
}
