/*
 * Checks how a finished file is put into a folder under a wanted name, and how two open files are
 * compared byte by byte. The placing tests build a temporary folder, write a file called
 * "finished" beside the target folder, call PlaceFile and then look at both the returned Placed
 * and what is on disk. The comparing tests write files that are equal or differ in a known spot
 * and pass their open descriptors to SameFileContents.
 */
#include "platform/make_way.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "platform/files.h"
#include "testing/test_kit.h"

namespace tarmek {
namespace {

namespace fs = std::filesystem;
using tarmek::testing::FolderContents;
using tarmek::testing::Present;
using tarmek::testing::ReadText;
using tarmek::testing::TempFolder;
using tarmek::testing::WriteText;

// What stands in the folder before, and what it holds after the new file "new" is placed as "a.pdf".
struct PlaceCase {
  const char* what;
  std::map<std::string, std::string> before;
  std::map<std::string, std::string> after;
  // Empty when nothing had to move, which covers both a free name and equal bytes already there.
  std::string moved_aside;
  bool unchanged;
};

TEST(MakeWay, PlacedFileNeverReplacesOne) {
  // Letter case counts for the wanted name but not for the aside name. "A.PDF" stays put when
  // "a.pdf" is placed, while "~A.PDF" makes "~a.pdf" count as taken, so the user's file goes to
  // "~2~a.pdf". The table needs a file system that tells letter case apart.
  const std::vector<PlaceCase> cases = {
      {"a free name", {}, {{"a.pdf", "new"}}, "", false},
      {"a file in the way", {{"a.pdf", "user's"}}, {{"a.pdf", "new"}, {"~a.pdf", "user's"}}, "~a.pdf", false},
      {"its first aside name taken, in another letter case",
       {{"a.pdf", "user's"}, {"~A.PDF", "older"}},
       {{"a.pdf", "new"}, {"~A.PDF", "older"}, {"~2~a.pdf", "user's"}},
       "~2~a.pdf",
       false},
      {"the same bytes there", {{"a.pdf", "new"}}, {{"a.pdf", "new"}}, "", true},
      {"another letter case is no file in the way",
       {{"A.PDF", "user's"}},
       {{"A.PDF", "user's"}, {"a.pdf", "new"}},
       "",
       false},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder tmp;
    const fs::path out = tmp.MakeFolder("out");
    for (const auto& [name, text] : c.before) WriteText(out / name, text);
    const fs::path finished = tmp.root / "finished";
    WriteText(finished, "new");
    const Placed placed = PlaceFile(finished, out, "a.pdf");
    EXPECT_TRUE(placed.status.ok()) << placed.status.reason();
    EXPECT_EQ(placed.moved_aside, c.moved_aside);
    EXPECT_EQ(placed.unchanged, c.unchanged);
    // Compares the whole folder, so a stray temporary file left in it fails the case too.
    EXPECT_EQ(FolderContents(out), c.after);
    // The source is gone after every success, even when the target was left unchanged.
    EXPECT_FALSE(Present(finished));
  }
}

TEST(MakeWay, LinkMovesAsideAndFolderIsRefused) {
  TempFolder tmp;
  const fs::path out = tmp.MakeFolder("out");
  WriteText(tmp.root / "elsewhere", "kept");
  fs::create_symlink(tmp.root / "elsewhere", out / "a.pdf");
  WriteText(tmp.root / "finished", "new");
  Placed placed = PlaceFile(tmp.root / "finished", out, "a.pdf");
  ASSERT_TRUE(placed.status.ok()) << placed.status.reason();
  EXPECT_EQ(placed.moved_aside, "~a.pdf");
  EXPECT_TRUE(fs::is_symlink(out / "~a.pdf"));
  // The link itself was renamed; had the new bytes been written through it, this would read "new".
  EXPECT_EQ(ReadText(tmp.root / "elsewhere"), "kept");

  fs::create_directory(out / "b.pdf");
  // Written again because the first placement consumed it.
  WriteText(tmp.root / "finished", "new");
  placed = PlaceFile(tmp.root / "finished", out, "b.pdf");
  EXPECT_FALSE(placed.status.ok());
  EXPECT_NE(placed.status.reason().find((out / "b.pdf").string()), std::string::npos) << placed.status.reason();
  EXPECT_TRUE(Present(tmp.root / "finished")) << "the caller removes its own file";
  EXPECT_TRUE(fs::is_directory(out / "b.pdf"));
}

TEST(MakeWay, SameContentsComparesEveryByte) {
  TempFolder tmp;
  const std::string big(200000, 'x');
  std::string other = big;
  other[150000] = 'y';
  WriteText(tmp.root / "a", big);
  WriteText(tmp.root / "b", big);
  WriteText(tmp.root / "c", other);
  // One byte longer and otherwise equal to a, so only the length or the end of the file tells them
  // apart.
  WriteText(tmp.root / "d", big + "x");
  Fd a(::open((tmp.root / "a").c_str(), O_RDONLY));
  Fd b(::open((tmp.root / "b").c_str(), O_RDONLY));
  Fd c(::open((tmp.root / "c").c_str(), O_RDONLY));
  Fd d(::open((tmp.root / "d").c_str(), O_RDONLY));
  EXPECT_TRUE(SameFileContents(a.get(), b.get()));
  EXPECT_FALSE(SameFileContents(a.get(), c.get()));
  EXPECT_FALSE(SameFileContents(a.get(), d.get()));
}

// Large files are compared in parts at once: a byte that differs is found in any part, at a part's
// edges too (two to four parts, as the machine has cores).
TEST(MakeWay, SameContentsOfLargeFilesComparesEveryPart) {
  TempFolder tmp;
  // 4194311 bytes, which 2, 3 and 4 do not divide evenly, so the part edges below are rounded
  // down.
  const size_t size = (size_t{4} << 20) + 7;
  std::string big(size, 'x');
  WriteText(tmp.root / "a", big);
  WriteText(tmp.root / "same", big);
  Fd a(::open((tmp.root / "a").c_str(), O_RDONLY));
  Fd same(::open((tmp.root / "same").c_str(), O_RDONLY));
  EXPECT_TRUE(SameFileContents(a.get(), same.get()));
  std::vector<size_t> places = {0, size - 1};
  // Adds the last byte before each edge and the first after it: for two parts, 2097154 and
  // 2097155.
  for (size_t parts : {2, 3, 4})
    for (size_t k = 1; k < parts; ++k) places.insert(places.end(), {size * k / parts - 1, size * k / parts});
  for (size_t at : places) {
    std::string other = big;
    other[at] = 'y';
    WriteText(tmp.root / "b", other);
    Fd b(::open((tmp.root / "b").c_str(), O_RDONLY));
    EXPECT_FALSE(SameFileContents(a.get(), b.get())) << "a byte differs at " << at;
  }
}

}  // namespace
}  // namespace tarmek
