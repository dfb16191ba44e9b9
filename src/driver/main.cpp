// build/vornak "name" conferencenumber bbsmain ticdirectory areatag
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "driver/run_report.hpp"
#include "driver/standard_output.hpp"
#include "driver/startup.hpp"
#include "msgbase/error_hook.hpp"
#include "platform/platform.hpp"

namespace {

// The message as formatted, and a newline when it has none of its own: a log that collects the
// output of every run would otherwise have the next run's banner on the failure's line.
void print_failure(const char* text) {
  vornak::print_out("%s", text);
  const std::size_t length = std::strlen(text);
  if (length == 0 || text[length - 1] != '\n') vornak::write_out("\n");
}

}  // namespace

int main(int argc, char** argv) {
  vornak::platform::take_command_line(argc, argv);
  // Before anything else: a closed standard descriptor would otherwise be handed to the first
  // base file opened, and the banner or a warning written over its records.
  if (!vornak::platform::open_standard_descriptors()) return 1;
  vornak::platform::catch_stop_signals();
  try {
    return vornak::start_up(argc, argv);
  } catch (const vornak::FatalError& failure) {
    print_failure(failure.what());
    vornak::tell_failure_detail(failure);
  } catch (const std::bad_alloc&) {
    print_failure("Not enough memory!");
  } catch (const std::exception& failure) {
    print_failure(failure.what());
  }
  return 1;
}
