// The reading of a configuration file on any bytes, as the run reads one: the scan of its text,
// toml++ on what the scan lets through, and the walk over the tables that toml++ makes. toml++
// 3.3.0 reaches undefined behaviour and fails assertions on some bytes (see toml_scan.hpp); the
// scan must catch every one of them before toml::parse. This build keeps toml++'s assertions
// (NDEBUG undone) and runs under AddressSanitizer and UndefinedBehaviorSanitizer, so an input
// that gets past the scan and trips toml++ is a finding, and so is a stack overflow of nesting
// that the scan did not bound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "driver/configuration.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = vornak::parse_configuration(text, "fuzz.toml", "/etc/vornak");
  // Every fault names the file first, whoever found it.
  if (!read.ok() && !read.reason().starts_with("fuzz.toml:")) __builtin_trap();
  return 0;
}
