/*
 * Pins down the path helpers of the folder list, the Path field and the window placement, each by
 * exact results. Two tests work on real files in a temporary folder: the FolderListing fixture and
 * the PathField test, which also takes the permissions off one folder and gives them back. The
 * others pass literal values and create nothing on disk.
 */
#include "workspace/folder_listing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "testing/test_kit.h"

namespace tarmek {
namespace {
namespace fs = std::filesystem;

class FolderListing : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "Beta");
    fs::create_directories(dir_ / "alpha");
    fs::create_directories(dir_ / ".hidden");
    // A folder named like a score file, which has to be listed as a folder all the same.
    fs::create_directories(dir_ / "folder.mus");
    // Plain files in upper and lower case, one of them hidden; none may turn up among the
    // subfolders.
    for (const char* n : {"b.MUS", "A.pag", "c.mus", "notes.txt", ".x.mus", "TEST0001.EPS"})
      std::ofstream(dir_ / n) << "x";
  }
  // Has to stay declared before dir_: members are initialised in declaration order, and dir_
  // copies tmp_.root.
  testing::TempFolder tmp_{"tarmek-listing"};
  fs::path dir_ = tmp_.root;
};

TEST_F(FolderListing, SubfoldersWithoutHiddenOnes) {
  // The order ignores letter case: compared by bytes, "Beta" would come before "alpha", since 'B'
  // is 0x42 and 'a' is 0x61.
  EXPECT_EQ(Subfolders(dir_), (std::vector<fs::path>{dir_ / "alpha", dir_ / "Beta", dir_ / "folder.mus"}));
}

TEST(FolderChain, RootDownToFolder) {
  EXPECT_EQ(FolderChain("/home/user/scores"),
            (std::vector<fs::path>{"/", "/home", "/home/user", "/home/user/scores"}));
  // A trailing slash must not add an empty last step to the chain.
  EXPECT_EQ(FolderChain("/home/user/"), (std::vector<fs::path>{"/", "/home", "/home/user"}));
  EXPECT_EQ(FolderChain("/"), (std::vector<fs::path>{"/"}));
}

TEST(ListedFolder, AbsoluteWithoutTrailingSlash) {
  EXPECT_EQ(ListedFolder("/home/user/scores/"), fs::path("/home/user/scores"));
  // "." drops out and ".." cancels "scores", which leaves /home/user/etudes.
  EXPECT_EQ(ListedFolder("/home/user/./scores/../etudes"), fs::path("/home/user/etudes"));
  EXPECT_EQ(ListedFolder("/"), fs::path("/"));
  // A relative path is taken from the current folder of the process, so the expected value is
  // built at run time.
  EXPECT_EQ(ListedFolder("scores"), fs::current_path() / "scores");
}

TEST(DriveRootIndex, LongestRootHoldingTheFolder) {
  const std::vector<std::string> roots{"/", "/home", "/home/user/disk", "/mnt/data"};
  EXPECT_EQ(DriveRootIndex(roots, "/home/user/scores"), 1);
  // Roots 0, 1 and 2 all hold this folder; the longest wins, whatever its place in the list.
  EXPECT_EQ(DriveRootIndex(roots, "/home/user/disk/scores"), 2);
  EXPECT_EQ(DriveRootIndex(roots, "/home/user/disk"), 2);
  EXPECT_EQ(DriveRootIndex(roots, "/mnt/database"), 0);  // a name that only begins like a root
  EXPECT_EQ(DriveRootIndex(roots, "/"), 0);
  // Without "/" among the roots a folder can lie under none of them, which gives -1.
  EXPECT_EQ(DriveRootIndex({"/mnt/data"}, "/home"), -1);
}

TEST(ProgramFolder, FolderWithTrailingSlash) {
  EXPECT_EQ(ProgramFolderOf("/opt/tarmek/bin/tarmek32"), "/opt/tarmek/bin/");
  // For a program directly in the root the slash is both folder and ending, so it must not be
  // doubled.
  EXPECT_EQ(ProgramFolderOf("/tarmek32"), "/");
}

TEST(Centring, IntegerDivisionTowardZero) {
  // (1280 - 484) / 2 = 398 and (1024 - 388) / 2 = 318.
  EXPECT_EQ(CentredOrigin(1280, 1024, 484, 388), (WindowOrigin{398, 318}));
  // One pixel more each way changes nothing: 797 / 2 and 637 / 2 drop their halves.
  EXPECT_EQ(CentredOrigin(1281, 1025, 484, 388), (WindowOrigin{398, 318}));
  // A screen smaller than the window: negative, truncated toward zero (-3 / 2 = -1).
  EXPECT_EQ(CentredOrigin(481, 385, 484, 388), (WindowOrigin{-1, -1}));
  // -84 / 2 and -88 / 2 divide evenly, so the origin is negative without any rounding.
  EXPECT_EQ(CentredOrigin(400, 300, 484, 388), (WindowOrigin{-42, -44}));
}

}  // namespace
}  // namespace tarmek

namespace tarmek {
namespace {

// The Path field's refusals name the path as typed, letter case kept.
TEST(PathField, RefusalsNameThePathAsTyped) {
  const testing::TempFolder tmp("tarmek-pathfield");
  const std::filesystem::path root = tmp.root;
  std::filesystem::create_directories(root / "Sub");
  std::ofstream(root / "Notes.TXT") << "x";
  const std::string sub = (root / "Sub").string(), file = (root / "Notes.TXT").string(),
                    missing = (root / "MISSING").string();
  std::filesystem::create_directories(root / "Locked");
  const std::string locked = (root / "Locked").string();
  std::filesystem::permissions(root / "Locked", std::filesystem::perms::none);
  const bool reads_everything = ::geteuid() == 0;  // root reads a folder without read permission
  const std::pair<std::string, std::string> cases[] = {
      {sub, ""},
      {missing, "The folder '" + missing + "' does not exist."},
      {"", "The folder '' does not exist."},
      {file, "'" + file + "' is not a folder."},
      {locked, reads_everything ? "" : "The folder '" + locked + "' cannot be read: Permission denied."},
      // Any mounted folder: this one (procfs) is no disk at all.
      {"/proc/self", ""},
  };
  // EXPECT, not ASSERT: a failed case must not leave the test before the permissions of Locked are
  // restored below.
  for (const auto& [in, expected] : cases) EXPECT_EQ(PathFieldRefusal(in), expected) << in;
  // Deleting a folder tree has to list each folder in it, which an ordinary user cannot do while
  // Locked has no permissions.
  std::filesystem::permissions(root / "Locked", std::filesystem::perms::owner_all);

  // What a path given on the command line opens.
  std::ofstream(root / "Sub" / "Etude.EPS") << "x";
  std::ofstream(root / "Sub" / "Trio.pag") << "x";
  // The files hold just "x", so the two flags follow from the names: .EPS sets the first, .pag the
  // second, and Notes.TXT neither, though its folder still opens. The path through ".." must come
  // back as plain root / "Sub". A refused path leaves the folder empty and fills in the message
  // alone.
  const std::pair<std::filesystem::path, GivenPath> given[] = {
      {root / "Sub", {root / "Sub", false, false, "", ""}},
      {root / "Sub" / ".." / "Sub" / "Etude.EPS", {root / "Sub", true, false, "Etude.EPS", ""}},
      {root / "Sub" / "Trio.pag", {root / "Sub", false, true, "Trio.pag", ""}},
      {root / "Notes.TXT", {root, false, false, "Notes.TXT", ""}},
      {root / "MISSING", {{}, false, false, "", "'" + missing + "' cannot be opened: it does not exist."}},
      {"/dev/null", {{}, false, false, "", "'/dev/null' cannot be opened: it is no file or folder."}},
  };
  for (const auto& [path, expected] : given) EXPECT_EQ(OpenGivenPath(path), expected) << path;
}

}  // namespace
}  // namespace tarmek
