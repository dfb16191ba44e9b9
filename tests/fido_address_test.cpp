/*
 * Checks the parsing of textual addresses, bare or at the end of a line value, where a name and a
 * comma may come first. Accepted text is judged by printing the result back, refused text by an
 * empty optional.
 */
#include "driver/fido_address.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vornak {
namespace {

TEST(FidoAddress, WritingsOfOneSystemCompareEqualAndOthersAreRefused) {
  // A point of 0 and the domain are not printed back, and 65535 is accepted in all four numbers
  // while a node of 65536 is refused.
  const struct {
    const char* text;
    const char* normalised;  // nullptr: refused
  } cases[] = {
      {"2:280/464", "2:280/464"},
      {"  2:280/464  ", "2:280/464"},
      {"2:280/464.0", "2:280/464"},
      {"2:280/464.0@fidonet", "2:280/464"},
      {"1:2/3.4@othernet", "1:2/3.4"},
      {"65535:65535/65535.65535", "65535:65535/65535.65535"},
      {"280/464", nullptr},  // no zone
      {"0:280/464", nullptr},
      {"2:280", nullptr},
      {"2:280/", nullptr},
      {"2:280/464.", nullptr},
      {"2:280/464x", nullptr},
      {"2:280/65536", nullptr},
      {"2:280/464@", nullptr},
      {"2:-1/464", nullptr},
      {"2 :280/464", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<FidoAddress> address = parse_fido_address(c.text);
    // Past this check a parsed address has a non-null expected text to compare with; a mismatch
    // ends the test, skipping later rows.
    ASSERT_EQ(address.has_value(), c.normalised != nullptr);
    if (address) {
      EXPECT_EQ(to_string(*address), c.normalised);
    }
  }
  EXPECT_EQ(parse_fido_address("2:280/464.0@fidonet"), parse_fido_address("2:280/464"));
  EXPECT_NE(parse_fido_address("2:280/464.1"), parse_fido_address("2:280/464"));
}

TEST(FidoAddress, AFromLineMayCarryANameBeforeItsAddress) {
  // On a refused value, value() throws, which fails the test.
  EXPECT_EQ(to_string(address_of_line_value("Ann Other, 2:280/464.1").value()), "2:280/464.1");
  EXPECT_EQ(to_string(address_of_line_value("2:280/464").value()), "2:280/464");
  EXPECT_FALSE(address_of_line_value("Ann Other"));
  EXPECT_FALSE(address_of_line_value("Ann Other, somewhere"));
}

}  // namespace
}  // namespace vornak
