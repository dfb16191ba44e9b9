// The example configuration installed with the package: it must stay a file that the run reads
// without a fault, and say what its comments say it does.
#include <gtest/gtest.h>

#include <string>

#include "driver/configuration.hpp"
#include "support/files.hpp"

namespace vornak {
namespace {

TEST(ExampleConfiguration, ReadsWithoutAFaultAndHoldsWhatItsCommentsSay) {
  const std::string path = std::string(VORNAK_SOURCE_DIR) + "/examples/vornak.toml";
  const auto result = parse_configuration(test::read_file(path), path, "/etc/vornak");
  ASSERT_TRUE(result.ok()) << result.reason();
  const Configuration& c = *result;

  EXPECT_EQ(c.bbsmain, "/srv/bbs");
  EXPECT_EQ(c.inbound, "/srv/mailer/inbound");
  EXPECT_EQ(c.done, "/srv/mailer/tic-done");
  EXPECT_EQ(c.bad, "/srv/mailer/tic-bad");
  // The service unit grants its directory through LogsDirectory=vornak.
  EXPECT_EQ(c.log, "/var/log/vornak/vornak.events");
  EXPECT_TRUE(c.check);
  EXPECT_EQ(c.hold_hours, 72);
  EXPECT_TRUE(c.secure);  // as it is by default once a link is listed

  // Two areas into one conference, one with a recipient of its own.
  ASSERT_EQ(c.areas.size(), 3u);
  const struct {
    const char* tag;
    int conference;
    const char* recipient;
  } areas[] = {{"FIDONEWS", 3, "All"}, {"NODEDIFF", 3, "Sysop"}, {"NASA", 5, "Space Fans"}};
  for (std::size_t i = 0; i < c.areas.size(); ++i) {
    SCOPED_TRACE(areas[i].tag);
    EXPECT_EQ(c.areas[i].tag, areas[i].tag);
    EXPECT_EQ(c.areas[i].conference, areas[i].conference);
    EXPECT_EQ(c.areas[i].recipient, areas[i].recipient);
  }

  ASSERT_EQ(c.links.size(), 1u);
  EXPECT_EQ(to_string(c.links[0].address), "2:280/464");
}

}  // namespace
}  // namespace vornak
