// A new sample message base: the files the BBS itself would have, filled with reproducible random
// bytes wherever we carry bytes without reading them, and with chosen values in the fields that
// we do read and change. vornak-base init writes one for a sysop to try the poster on, and the
// tests build every base they post into with it, so the two can never disagree on a layout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vornak::tools {

struct SampleUser {
  std::string name;
  std::string alias;  // empty: ALIAS.IDX lists the user under the name
  std::uint32_t messages_sent = 0;
  std::uint16_t messages_received = 0;  // in every conference
};

struct SampleBaseOptions {
  int conferences = 3;
  int file_areas = 2;
  std::vector<SampleUser> users;
  bool alias_enable = false;
  std::uint16_t message_count = 0;
  bool lower_case_names = false;  // mwork/mconf.dat, as a DOS emulator may keep them
  std::uint32_t seed = 1;         // of the random bytes in the opaque ranges
  std::vector<std::uint32_t> high_message_numbers;  // conference n at [n - 1]; missing ones are 0
  std::vector<std::uint16_t> conference_words;      // likewise
};

// Writes SYSDAT1.DAT in root and MCONF.DAT, FAREA.DAT, USERS.DAT, USERS.SUP, USERS.IDX and
// ALIAS.IDX in root/MWORK, creating root when absent. No conference's message files are written:
// the poster creates them. Throws std::runtime_error with a one-line message when root already
// holds a SYSDAT1.DAT or an MWORK in any case (an existing base is never overwritten) or is not
// an empty directory, when the options cannot make a base, or when a file cannot be written.
void write_sample_base(const std::string& root, const SampleBaseOptions& options);

// The name under which write_sample_base wrote a file given by its canonical name relative to
// root ("MWORK/USERS.DAT", "SYSDAT1.DAT"): the canonical name, or its lower-case form.
std::string sample_base_name(const SampleBaseOptions& options, std::string_view canonical);

}  // namespace vornak::tools
