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

// The ZIP's example (examples/vornak-windows.toml, installed as examples\vornak.toml): the same
// settings and areas in Windows' paths, with no Linux path or tool in its comments.
TEST(ExampleConfiguration, TheWindowsOneHoldsTheSameInWindowsPaths) {
  const std::string linux_path = std::string(VORNAK_SOURCE_DIR) + "/examples/vornak.toml";
  const std::string path = std::string(VORNAK_SOURCE_DIR) + "/examples/vornak-windows.toml";
  const std::string text = test::read_file(path);
  const auto result = parse_configuration(text, path, "C:\\VORNAK");
  const auto linux_one =
      parse_configuration(test::read_file(linux_path), linux_path, "/etc/vornak");
  ASSERT_TRUE(result.ok()) << result.reason();
  ASSERT_TRUE(linux_one.ok()) << linux_one.reason();
  const Configuration& c = *result;
#if defined(_WIN32)
  EXPECT_EQ(c.bbsmain, "C:\\KELVOX");
  EXPECT_EQ(c.inbound, "C:\\MAILER\\INBOUND");
  EXPECT_EQ(c.done, "C:\\MAILER\\TICDONE");
  EXPECT_EQ(c.bad, "C:\\MAILER\\TICBAD");
  EXPECT_EQ(c.log, "C:\\VORNAK\\VORNAK.LOG");
#endif
  EXPECT_EQ(c.check, linux_one->check);
  EXPECT_EQ(c.hold_hours, linux_one->hold_hours);
  EXPECT_EQ(c.secure, linux_one->secure);
  ASSERT_EQ(c.areas.size(), linux_one->areas.size());
  for (std::size_t i = 0; i < c.areas.size(); ++i) {
    EXPECT_EQ(c.areas[i].tag, linux_one->areas[i].tag);
    EXPECT_EQ(c.areas[i].conference, linux_one->areas[i].conference);
    EXPECT_EQ(c.areas[i].recipient, linux_one->areas[i].recipient);
  }
  ASSERT_EQ(c.links.size(), linux_one->links.size());
  for (const char* linux_word : {"/srv/", "/etc/", "/var/", "man ", "chown", "chmod"})
    EXPECT_EQ(text.find(linux_word), std::string::npos) << linux_word;
}

}  // namespace
}  // namespace vornak
