// What a .tic set aside by a configuration run takes with it into the bad directory: the file its
// File line names only where that file is the one it announces (its Size and Crc lines match the
// file) and no other .tic in the inbound names it; otherwise the file stays where the mailer put
// it, and the line that reports the set-aside says why. Against the real program, one fresh tree
// a case.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "msgbase/records.hpp"
#include "support/bbs_fixture.hpp"
#include "support/conference_reader.hpp"
#include "support/files.hpp"
#include "support/poster_run.hpp"
#include "support/process.hpp"

namespace vornak::test {
namespace {

namespace fs = std::filesystem;

// Sixteen bytes each; CRC-32 0D3D4F45 and DE381F86.
constexpr const char* REAL_BYTES = "the real archive";
// Both texts are sixteen bytes long, so a Size 16 line fits either file and only the Crc line can
// tell them apart. The case that gives GOOD.ZIP the CRC of the other text passes on size and fails
// on the CRC.
constexpr const char* GOOD_BYTES = "the good archive";

// Lists one level of a directory, bare names only. The directory has to exist, since the iterator
// throws on a missing one; an empty directory gives an empty vector.
std::vector<std::string> names_in(const std::string& directory) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  // A directory iterator promises no order, so the names are sorted; the expected lists below must
  // therefore be written in byte order too.
  std::sort(names.begin(), names.end());
  return names;
}

// Every "{bad}" of text replaced by the bad directory's path.
std::string with_bad(std::string text, const std::string& bad) {
  // The 5 is the length of "{bad}". The search resumes where the path was put in, so the path must
  // not hold "{bad}" itself.
  for (std::size_t at = text.find("{bad}"); at != std::string::npos; at = text.find("{bad}", at))
    text.replace(at, 5, bad);
  return text;
}

// Each row of the table builds its own tree, runs the program once and compares standard error,
// both directories and the messages of conference 1. The expected lines come in the order of the
// .tic names, which decides whether the forged .tic is met before or after the genuine one.
TEST(SetAside, ItsFileGoesWithItOnlyWhereItIsTheFileAnnouncedAndNoOtherTicNamesIt) {
  using Lines = std::vector<std::string>;
  // The password is wrong, yet Size and Crc are those of REAL_BYTES, so the announcement check
  // alone would let the file go. What keeps it is the other .tic, whose File line differs in case:
  // real.zip and REAL.ZIP have to count as one name.
  const Lines forged = {"Area FIDONEWS", "File real.zip", "From 2:280/464",
                        "Pw guessed",    "Size 16",       "Crc 0D3D4F45"};
  // This one is accepted: its address, password and area are those of the configuration written
  // below, so it is posted, or in a dry run reported as to be posted.
  const Lines legit = {"Area FIDONEWS", "File REAL.ZIP", "From 2:280/464",
                       "Pw Secret",     "Size 16",       "Crc 0D3D4F45"};
  // The reason as it stands between the .tic's name and "; moved to" or "; would be moved to",
  // shared by the cases with a forged .tic.
  const std::string forged_why =
      "insecure: link 2:280/464 sent it with a password that is not the link's";
  // Rows are filled by position, so the order of the members matters. The last two rows are a
  // pair: A.TIC leaves GOOD.ZIP because B.TIC names it, then B.TIC, now alone, takes it. The dry
  // run must report the same although A.TIC is still in the inbound, so it has to count A.TIC as
  // gone.
  const struct {
    const char* what;
    const char* config;  // at the top of the file, before the area and the link
    // Appended to the command line after --config; empty for a real run.
    Lines options;
    // Name in the inbound and the lines of each .tic.
    std::vector<std::pair<std::string, Lines>> tics;
    // Name and bytes of each file that lies beside the .tic files when the run begins.
    std::vector<std::pair<std::string, std::string>> files;
    std::string err;  // standard error, "{bad}" for the bad directory
    // Sorted, as names_in returns them. A .tic without an Area line ends in .bad and an insecure
    // one in .sec, and a file that goes along gets the ending of its .tic.
    std::vector<std::string> in_bad;
    std::vector<std::string> in_inbound;  // after the run: what it left there
    std::vector<std::string> subjects;    // of conference 1
  } cases[] = {
      {"no Area line names a netmail bundle, and gives neither Size nor Crc",
       "",
       {},
       {{"NOAREA.TIC", {"File 0000FFFF.MO0", "Desc the hub's mail"}}},
       {{"0000FFFF.MO0", "netmail bundle"}},
       "vornak: set aside NOAREA.TIC: it has no Area line; moved to {bad}/NOAREA.TIC.bad; its "
       "file stays: the .tic gives neither Size nor Crc\n",
       {"NOAREA.TIC.bad"},
       {"0000FFFF.MO0"},
       {}},
      {"an unlisted sender, with secure, names a packet",
       "secure = true\n",
       {},
       {{"STRANGER.TIC", {"Area FIDONEWS", "File 12345678.PKT", "From 1:1/1", "Pw guessed"}}},
       {{"12345678.PKT", "a packet"}},
       "vornak: set aside STRANGER.TIC: insecure: 1:1/1 is not a listed link; moved to "
       "{bad}/STRANGER.TIC.sec; its file stays: the .tic gives neither Size nor Crc\n",
       {"STRANGER.TIC.sec"},
       {"12345678.PKT"},
       {}},
      {"a forged .tic copies the genuine one's Size and Crc, which waits to be read",
       "",
       {},
       {{"FORGED.TIC", forged}, {"LEGIT.TIC", legit}},
       {{"REAL.ZIP", REAL_BYTES}},
       "vornak: set aside FORGED.TIC: " + forged_why +
           "; moved to {bad}/FORGED.TIC.sec; its file stays: LEGIT.TIC names it too\n",
       {"FORGED.TIC.sec"},
       {"REAL.ZIP"},
       {"LEGIT.TIC"}},
      {"a forged .tic comes after the genuine one, posted in the same run",
       "",
       {},
       {{"AAA.TIC", legit}, {"ZZZ.TIC", forged}},
       {{"REAL.ZIP", REAL_BYTES}},
       "vornak: set aside ZZZ.TIC: " + forged_why +
           "; moved to {bad}/ZZZ.TIC.sec; its file stays: AAA.TIC names it too\n",
       {"ZZZ.TIC.sec"},
       {"REAL.ZIP"},
       {"AAA.TIC"}},
      {"a dry run says what would stay",
       "",
       {"--dry-run"},
       {{"FORGED.TIC", forged}, {"LEGIT.TIC", legit}},
       {{"REAL.ZIP", REAL_BYTES}},
       "vornak: set aside FORGED.TIC: " + forged_why +
           "; would be moved to {bad}; its file would stay: LEGIT.TIC names it too\n"
           "vornak: would post LEGIT.TIC into conference 1: REAL.ZIP, 16 bytes\n",
       {},
       {"FORGED.TIC", "LEGIT.TIC", "REAL.ZIP"},
       {}},
      {"a .tic of an area configured nowhere here names the file",
       "",
       {},
       {{"NOAREA.TIC", {"File GOOD.ZIP", "Size 16", "Crc DE381F86"}},
        {"OTHER.TIC", {"Area NOTOURS", "File good.zip"}}},
       {{"GOOD.ZIP", GOOD_BYTES}},
       "vornak: set aside NOAREA.TIC: it has no Area line; moved to {bad}/NOAREA.TIC.bad; its "
       "file stays: OTHER.TIC names it too\n",
       {"NOAREA.TIC.bad"},
       {"GOOD.ZIP", "OTHER.TIC"},
       {}},
      {"its Size line is not the file's",
       "",
       {},
       {{"NOAREA.TIC", {"File GOOD.ZIP", "Size 100"}}},
       {{"GOOD.ZIP", GOOD_BYTES}},
       "vornak: set aside NOAREA.TIC: it has no Area line; moved to {bad}/NOAREA.TIC.bad; its "
       "file stays: GOOD.ZIP: size 16, Size line says 100\n",
       {"NOAREA.TIC.bad"},
       {"GOOD.ZIP"},
       {}},
      {"its Crc line is not the file's",
       "",
       {},
       {{"NOAREA.TIC", {"File GOOD.ZIP", "Size 16", "Crc 0D3D4F45"}}},
       {{"GOOD.ZIP", GOOD_BYTES}},
       "vornak: set aside NOAREA.TIC: it has no Area line; moved to {bad}/NOAREA.TIC.bad; its "
       "file stays: GOOD.ZIP: CRC DE381F86, Crc line says 0D3D4F45\n",
       {"NOAREA.TIC.bad"},
       {"GOOD.ZIP"},
       {}},
      {"its Size line cannot be read",
       "",
       {},
       {{"NOAREA.TIC", {"File GOOD.ZIP", "Size 16 bytes", "Crc DE381F86"}}},
       {{"GOOD.ZIP", GOOD_BYTES}},
       "vornak: set aside NOAREA.TIC: it has no Area line; moved to {bad}/NOAREA.TIC.bad; its "
       "file stays: its Size line says \"16 bytes\", no size\n",
       {"NOAREA.TIC.bad"},
       {"GOOD.ZIP"},
       {}},
      {"its Size and Crc match, and no other .tic names the file: it goes along",
       "",
       {},
       {{"NOAREA.TIC", {"File GOOD.ZIP", "Size 16", "Crc de381f86"}},
        {"POSTED.TIC",
         {"Area FIDONEWS", "File REAL.ZIP", "From 2:280/464", "Pw Secret", "Size 16",
          "Crc 0D3D4F45"}}},
       {{"GOOD.ZIP", GOOD_BYTES}, {"REAL.ZIP", REAL_BYTES}},
       "vornak: set aside NOAREA.TIC: it has no Area line; moved to {bad}/NOAREA.TIC.bad, its "
       "file to {bad}/GOOD.ZIP.bad\n",
       {"GOOD.ZIP.bad", "NOAREA.TIC.bad"},
       {"REAL.ZIP"},
       {"POSTED.TIC"}},
      {"a matching Crc line alone is proof enough",
       "secure = true\n",
       {},
       {{"STRANGER.TIC", {"Area FIDONEWS", "File GOOD.ZIP", "From 1:1/1", "Crc DE381F86"}}},
       {{"GOOD.ZIP", GOOD_BYTES}},
       "vornak: set aside STRANGER.TIC: insecure: 1:1/1 is not a listed link; moved to "
       "{bad}/STRANGER.TIC.sec, its file to {bad}/GOOD.ZIP.sec\n",
       {"GOOD.ZIP.sec", "STRANGER.TIC.sec"},
       {},
       {}},
      {"a dry run says the file would go along",
       "",
       {"--dry-run"},
       {{"NOAREA.TIC", {"File GOOD.ZIP", "Size 16"}}},
       {{"GOOD.ZIP", GOOD_BYTES}},
       "vornak: set aside NOAREA.TIC: it has no Area line; would be moved to {bad}, its file "
       "with it\n",
       {},
       {"GOOD.ZIP", "NOAREA.TIC"},
       {}},
      {"two set-aside .tic files name one file: the second, once the first has gone, takes it",
       "",
       {},
       {{"A.TIC", {"File GOOD.ZIP", "Size 16", "Crc DE381F86"}},
        {"B.TIC", {"File GOOD.ZIP", "Size 16", "Crc DE381F86"}}},
       {{"GOOD.ZIP", GOOD_BYTES}},
       "vornak: set aside A.TIC: it has no Area line; moved to {bad}/A.TIC.bad; its file stays: "
       "B.TIC names it too\n"
       "vornak: set aside B.TIC: it has no Area line; moved to {bad}/B.TIC.bad, its file to "
       "{bad}/GOOD.ZIP.bad\n",
       {"A.TIC.bad", "B.TIC.bad", "GOOD.ZIP.bad"},
       {},
       {}},
      {"a dry run of the two says what a run would do",
       "",
       {"--dry-run"},
       {{"A.TIC", {"File GOOD.ZIP", "Size 16"}}, {"B.TIC", {"File GOOD.ZIP", "Size 16"}}},
       {{"GOOD.ZIP", GOOD_BYTES}},
       "vornak: set aside A.TIC: it has no Area line; would be moved to {bad}; its file would "
       "stay: B.TIC names it too\n"
       "vornak: set aside B.TIC: it has no Area line; would be moved to {bad}, its file with "
       "it\n",
       {},
       {"A.TIC", "B.TIC", "GOOD.ZIP"},
       {}},
  };
  // The checks in the loop are EXPECTs, so a failing case does not keep the later ones from
  // running.
  for (const auto& c : cases) {
    // Names the row in each failure message, since the same checks serve all of them.
    SCOPED_TRACE(c.what);
    // Made anew in each turn, so no file or message of one case can be seen by the next.
    RunTree tree;
    const std::string bad = tree.work.path() + "/bad";
    // Made beforehand because names_in reads it even after a dry run, which moves nothing into it.
    fs::create_directories(bad);
    // A key after a table header would belong to that table in TOML, so c.config and the plain
    // keys stand before [[area]]. FIDONEWS is the one area and 2:280/464 the one link, which makes
    // NOTOURS an area configured nowhere and 1:1/1 an unlisted sender.
    write_file(tree.work.path() + "/vornak.toml",
               // The posted .tic's file stays, so that the inbound shows what the set-asides left.
               std::string(c.config) + "after_posting = \"keep\"\n" +
                   "bbsmain = \"bbs\"\ninbound = \"inbound\"\ndone = \"done\"\nbad = \"bad\"\n"
                   "[[area]]\ntag = \"FIDONEWS\"\nconference = 1\n"
                   "[[link]]\naddress = \"2:280/464\"\npassword = \"Secret\"\n");
    // It holds a password: readable by its owner alone, so that no warning stands in the lines.
    fs::permissions(tree.work.path() + "/vornak.toml",
                    fs::perms::owner_read | fs::perms::owner_write);
    // The .tic files and the files they name are all in place before the program starts, so a .tic
    // still waiting to be read can already speak for its file.
    for (const auto& [name, lines] : c.tics) write_file(tree.inbound + "/" + name, tic_file(lines));
    for (const auto& [name, bytes] : c.files) write_file(tree.inbound + "/" + name, bytes);

    std::vector<std::string> argv = {VORNAK_BIN, "--config", tree.work.path() + "/vornak.toml"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    const ProcessResult result = run_process(argv, {}, tree.work.path());
    // The status is 3 in each case, dry runs and runs that also post a .tic included. Both outputs
    // are shown when it differs.
    EXPECT_EQ(result.exit_status, 3) << result.out << result.err;
    // The whole of standard error is compared, so one extra warning fails the case.
    EXPECT_EQ(result.err, with_bad(c.err, bad));
    EXPECT_EQ(names_in(bad), c.in_bad);
    // With after_posting at "keep" a posted REAL.ZIP is still listed here, while the .tic that
    // posted it is gone.
    EXPECT_EQ(names_in(tree.inbound), c.in_inbound);
    std::vector<std::string> subjects;
    // An empty list shows that neither a set-aside .tic nor a dry run posted anything; a posting
    // carries the name of its .tic as subject.
    for (const StoredMessage& m : read_conference(*tree.base, 1).messages)
      subjects.push_back(field_text(m.header.subject));
    EXPECT_EQ(subjects, c.subjects);
    // What stayed is as it was, and what went along is the file itself.
    for (const auto& [name, bytes] : c.files) {
      // The file is looked for in the inbound unless the expected list has it in the bad
      // directory: GOOD.ZIP is found as GOOD.ZIP.bad, while NOAREA.TIC.bad matches no file and
      // changes nothing.
      std::string now_at = tree.inbound + "/" + name;
      for (const std::string& moved : c.in_bad)
        if (moved == name + ".bad" || moved == name + ".sec") now_at = bad + "/" + moved;
      // Existence is asked first, so that a lost file is reported by name and not as a difference
      // in bytes.
      if (fs::exists(now_at))
        EXPECT_EQ(read_file(now_at), bytes) << now_at;
      else
        ADD_FAILURE() << name << " is neither in the inbound nor in the bad directory";
    }
    // Each posting's file was copied.
    if (!c.subjects.empty()) {
      // The name can be fixed because REAL.ZIP is the file of each posting in the table.
      const std::string copy = tree.base->path("MWORK/REAL.ZIP");
      // "(none)" takes the place of a missing copy, so the comparison fails with a readable value.
      EXPECT_EQ(fs::exists(copy) ? read_file(copy) : "(none)", REAL_BYTES);
    }
  }
}

}  // namespace
}  // namespace vornak::test
