// Reads a conference's three files straight from the disk, independently of the product's
// record layer, to check what runs left there: every header, every index entry, and each
// header's text block decoded (expanded when compressed) or the reason it cannot be.
#pragma once

#include <string>
#include <vector>

#include "msgbase/records.hpp"
#include "support/bbs_fixture.hpp"

namespace vornak::test {

struct StoredMessage {
  MessageHeader header{};
  std::string text;     // the message text: lines each followed by a NUL
  std::string problem;  // empty when the text block is whole and decodes cleanly
};

struct ConferenceContents {
  std::size_t ptr_bytes = 0;
  std::size_t idx_bytes = 0;
  std::size_t txt_bytes = 0;
  std::vector<StoredMessage> messages;  // one per whole header, in header order
  std::vector<MessageIndexEntry> index;
};

ConferenceContents read_conference(const BbsFixture& fixture, int conference);

// The text that a .tic file of plain lines (no CR, no empty or over-long lines) becomes.
std::string message_text(const std::vector<std::string>& lines);

}  // namespace vornak::test
