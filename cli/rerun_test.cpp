// A second repair over a folder the first one repaired changes nothing: every result is in the folder
// already, byte for byte, so nothing is written, renamed or moved aside (not even for two files of one
// title, the second of which made the first make way), and the count says so.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <string>

#include "cli/cli_test_support.h"

namespace tarmek::cli {
namespace {

namespace fs = std::filesystem;
using testing::CliOutcome;
using testing::PrivateTemp;
using testing::RunCli;

const fs::path kPages = fs::path(TARMEK_TESTDATA_DIR) / "page";

// Real SCORE 4 files, kept beside the clone (never in it); empty when absent.
fs::path RealScoreFolder() {
  const fs::path source = fs::path(TARMEK_TESTDATA_DIR).parent_path();
  for (const fs::path& p : {source.parent_path() / "shared" / "real-score",
                            source.parent_path().parent_path() / "shared" / "real-score"}) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) return p;
  }
  return {};
}

// Every name of a folder with its bytes, its inode and its time of change: equal only when nothing was
// written, renamed or replaced.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(folder)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    files[e.path().filename().string()] = testing::ReadText(e.path()) + "|" + std::to_string(st.st_ino) + "|" +
                                          std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
  }
  return files;
}

// `text` with its first `from` replaced by `to`.
std::string WithLine(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

struct Fixture {
  const char* name;
  std::function<bool(const fs::path& folder)> fill;  // false: skipped
  size_t first_count;                                 // files the first run processes
  size_t second_count;                                // files the next run processes (what the first left)
  std::vector<std::string> made_way;                  // the names the first run moved a result aside to
};

TEST(ReRun, LeavesTheFolderAsTheFirstRunLeftIt) {
  const std::vector<Fixture> fixtures = {
      {"two files of one title and a box to mend",
       [](const fs::path& folder) {
         fs::copy_file(kPages / "CUT.EPS", folder / "CUT.EPS");
         fs::copy_file(kPages / "INSIDE.EPS", folder / "INSIDE.EPS");
         // Another drawing under the same title.
         testing::WriteText(folder / "SECOND.EPS", WithLine(testing::ReadText(kPages / "CUT.EPS"), "%%Title: CUT.PAG",
                                                            "%%Title: INSIDE.PAG"));
         return true;
       },
       3, 4, {"~INSIDE.eps"}},
      {"real SCORE 4 files, two of one title",
       [](const fs::path& folder) {
         const fs::path real = RealScoreFolder();
         if (real.empty()) return false;
         for (const auto& e : fs::directory_iterator(real))
           if (e.path().extension() == ".eps") {
             fs::copy_file(e.path(), folder / e.path().filename());
             fs::permissions(folder / e.path().filename(), fs::perms::owner_write, fs::perm_options::add);
           }
         testing::WriteText(folder / "chopin2802x.eps",
                            WithLine(testing::ReadText(real / "chopin2802.eps"), "%%Title: CHOP2802.MUS   ",
                                     "%%Title: ALL.MUS        "));
         return true;
       },
       6, 12, {"~ALL.eps"}},
  };
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    PrivateTemp tmp;
    const fs::path dir = tmp.MakeFolder("eps");
    if (!f.fill(dir)) {
      std::cerr << f.name << ": skipped, no real SCORE files beside the clone\n";
      continue;
    }
    const CliOutcome first = RunCli({"repair", dir.string()}, tmp.root);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, std::to_string(f.first_count) + " files processed in the folder " + dir.string() + "\n");
    for (const std::string& aside : f.made_way) EXPECT_TRUE(fs::exists(dir / aside)) << aside;
    const auto after_first = Snapshot(dir);
    const size_t eps = f.second_count;

    for (const std::vector<std::string>& again : {std::vector<std::string>{"repair", dir.string()},
                                                  std::vector<std::string>{"repair", "--out", dir.string(), dir.string()}}) {
      SCOPED_TRACE(again.size() == 2 ? "repair DIR" : "repair --out DIR DIR");
      const CliOutcome o = RunCli(again, tmp.root);
      EXPECT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.out, std::to_string(eps) + " files processed in the folder " + dir.string() + ", " +
                           std::to_string(eps) + " already up to date\n");
      EXPECT_EQ(Snapshot(dir), after_first);
    }

    // Into another folder: the second run leaves it as the first left it.
    const fs::path out = tmp.MakeFolder("out");
    ASSERT_EQ(RunCli({"repair", "--out", out.string(), dir.string()}, tmp.root).status, 0);
    const auto out_first = Snapshot(out);
    const CliOutcome o = RunCli({"repair", "--out", out.string(), dir.string()}, tmp.root);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find(" already up to date\n"), std::string::npos) << o.out;
    EXPECT_EQ(Snapshot(out), out_first);
    // The JSON report tells each file so.
    const CliOutcome json = RunCli({"repair", "--report", "json", "--out", out.string(), dir.string()}, tmp.root);
    const nlohmann::json j = nlohmann::json::parse(json.out);
    ASSERT_FALSE(j["files"].empty());
    for (const auto& file : j["files"]) EXPECT_EQ(file["up_to_date"], true) << file["file"];
    EXPECT_EQ(Snapshot(out), out_first);
  }
}

}  // namespace
}  // namespace tarmek::cli
