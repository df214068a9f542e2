#include "workspace/file_list.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/test_kit.h"

namespace fs = std::filesystem;

namespace tarmek {
namespace {

const std::string kTrailer("\x00\x00\xA0\x40\x00\x3C\x1C\xC6", 8);
const std::string kScoreEps = "%!PS-Adobe-2.0 EPSF-2.0\r\n%%Creator: SCORE\r\n";

class FileListTest : public ::testing::Test {
 protected:
  void Write(const std::string& name, const std::string& bytes) {
    testing::WriteText(dir_ / name, bytes);
  }
  // The list as the form fills it from the folder, then filtered.
  FileListEntries Listed(std::string_view mask) {
    FileListEntries list;
    list.names = ListFolder(dir_, mask);
    list.selected.assign(list.names.size(), false);
    return list;
  }

  testing::TempFolder tmp_{"filelist"};
  fs::path dir_ = tmp_.root;
};

TEST_F(FileListTest, ScoreFilterKeepsOnlyRecognisedFiles) {
  Write("sonata.MUS", "music" + kTrailer);
  Write("Etude.pag", kTrailer);
  Write("aria.mus", "another program's notation file");  // not SCORE
  Write("short.pag", "1234567");                         // fewer than eight bytes
  Write("empty.mus", "");
  Write("locked.mus", "x" + kTrailer);
  ::chmod((dir_ / "locked.mus").c_str(), 0444);          // read-only: a SCORE file all the same
  Write(".hidden.mus", kTrailer);
  Write("notes.txt", kTrailer);
  fs::create_symlink(dir_ / "gone.mus", dir_ / "broken.mus");
  fs::create_symlink(dir_ / "sonata.MUS", dir_ / "link.pag");
  fs::create_directory(dir_ / "folder.mus");

  EXPECT_EQ(ListFolder(dir_, kScoreMask),
            (std::vector<std::string>{"aria.mus", "empty.mus", "Etude.pag", "link.pag", "locked.mus", "short.pag",
                                      "sonata.MUS"}));

  FileListEntries list = Listed(kScoreMask);
  std::vector<std::string> statuses;
  FileListFilterResult r = FilterFileList(list, dir_, [&](const std::string& s) { statuses.push_back(s); });
  EXPECT_TRUE(r.has_files);
  EXPECT_EQ(list.names, (std::vector<std::string>{"Etude.pag", "link.pag", "locked.mus", "sonata.MUS"}));
  EXPECT_EQ(r.status, "4 file(s) in list");
  // Emptied first, then one count per checked name as the list shrinks.
  EXPECT_EQ(statuses, (std::vector<std::string>{"", "6 file(s) in list", "5 file(s) in list", "5 file(s) in list",
                                                "5 file(s) in list", "5 file(s) in list", "4 file(s) in list",
                                                "4 file(s) in list"}));
}

TEST_F(FileListTest, EpsFilterAndOtherExtensions) {
  Write("a.eps", kScoreEps);
  Write("B.EPS", "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: dvips\n");
  Write("c.eps", std::string("\xC5\xD0\xD3\xC6", 4) + "\n%%Creator: SCORE\n");
  Write("d.eps", "%!");
  FileListEntries list = Listed(kEpsMask);
  FileListFilterResult r = FilterFileList(list, dir_);
  EXPECT_EQ(list.names, std::vector<std::string>{"a.eps"});
  EXPECT_TRUE(r.has_files);

  // Names of other extensions stay unchecked.
  FileListEntries other{{"readme", "x.txt", "y.mus"}, {false, true, false}};
  Write("y.mus", "no trailer");
  r = FilterFileList(other, dir_);
  EXPECT_EQ(other.names, (std::vector<std::string>{"readme", "x.txt"}));
  EXPECT_EQ(r.status, "1 file(s) selected");
}

TEST_F(FileListTest, SelectionCountAndPlaceholder) {
  Write("a.mus", kTrailer);
  Write("b.mus", "junk but long enough");
  Write("c.mus", kTrailer);
  FileListEntries list{{"a.mus", "b.mus", "c.mus"}, {true, true, true}};
  FileListFilterResult r = FilterFileList(list, dir_);
  EXPECT_EQ(list.selected, (std::vector<bool>{true, true}));
  EXPECT_EQ(r.status, "2 file(s) selected");

  // Nothing recognised: only the placeholder, no count even though one was shown on the way.
  Write("a.mus", "x");
  Write("c.mus", "y");
  std::vector<std::string> statuses;
  r = FilterFileList(list, dir_, [&](const std::string& s) { statuses.push_back(s); });
  EXPECT_FALSE(r.has_files);
  EXPECT_EQ(list.names, std::vector<std::string>{std::string(kNoScoreFiles)});
  EXPECT_EQ(r.status, "");
  EXPECT_EQ(statuses.back(), "");

  // The placeholder is not filtered again, and an empty folder gives it too.
  r = FilterFileList(list, dir_);
  EXPECT_FALSE(r.has_files);
  EXPECT_EQ(list.names.size(), 1u);
  FileListEntries none;
  EXPECT_FALSE(CheckFileList(none));
  EXPECT_EQ(none.names, std::vector<std::string>{std::string(kNoScoreFiles)});
  // The EPS filter's list says so in its own words, and takes its own placeholder for none too.
  FileListEntries no_eps;
  no_eps.placeholder = PlaceholderOf(kEpsMask);
  EXPECT_FALSE(CheckFileList(no_eps));
  EXPECT_EQ(no_eps.names, std::vector<std::string>{"No EPS files found"});
  EXPECT_FALSE(FilterFileList(no_eps, dir_).has_files);
  EXPECT_EQ(no_eps.names, std::vector<std::string>{"No EPS files found"});
  EXPECT_EQ(PlaceholderOf(kScoreMask), kNoScoreFiles);
  EXPECT_TRUE(ListFolder(dir_ / "missing", kScoreMask).empty());
}

TEST(FileListStatusTest, TenThousandEntriesEndWithTheExactCountAndFewRepaints) {
  // A clock that moves a millisecond each time it is read: checking 10,000 names takes 10 s by it.
  struct TickingClock : FakeClock {
    std::int64_t NowMs() override { return ++now; }
  } clock;
  std::vector<std::string> shown;
  StatusThrottle throttle(clock, [&shown](const std::string& text) { shown.push_back(text); });
  FileListEntries list;
  for (int i = 0; i < 10000; ++i) list.names.push_back("piece" + std::to_string(i) + ".txt");  // kept unchecked
  const FileListFilterResult result =
      FilterFileList(list, "/nonexistent", [&throttle](const std::string& text) { throttle(text); });
  throttle.Flush();
  EXPECT_EQ(result.status, "10000 file(s) in list");
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), "");  // emptied at once at the start
  EXPECT_EQ(shown.back(), "10000 file(s) in list");
  EXPECT_LE(shown.size(), 10000u / kStatusRepaintIntervalMs + 3);
  EXPECT_GE(shown.size(), 10000u / kStatusRepaintIntervalMs / 2);  // the count still moves
  // A text already shown is not shown again by Flush.
  throttle.Flush();
  EXPECT_EQ(shown.back(), "10000 file(s) in list");
}

TEST_F(FileListTest, TheListingIsReusedWhileTheFolderIsUnchanged) {
  Write("A.EPS", kScoreEps);
  Write("b.mus", std::string(16, 'x') + kTrailer);
  // The folder last changed a minute ago: its listing can be kept.
  auto age = [this] {
    const struct timespec times[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir_.c_str(), times, 0), 0);
  };
  age();
  // The order is put on each mask's names once per reading (here: the name order reversed).
  int ordered = 0;
  FolderListing listing([&ordered](std::vector<std::string>& names) {
    ++ordered;
    std::reverse(names.begin(), names.end());
  });
  EXPECT_EQ(listing.Names(dir_, kEpsMask), ListFolder(dir_, kEpsMask));
  EXPECT_EQ(listing.Names(dir_, kScoreMask), ListFolder(dir_, kScoreMask));
  EXPECT_EQ(listing.Names(dir_, kEpsMask), ListFolder(dir_, kEpsMask));
  EXPECT_EQ(ordered, 2);
  // A file made since changes the folder's time: read again.
  Write("C.eps", kScoreEps);
  EXPECT_EQ(listing.Names(dir_, kEpsMask), (std::vector<std::string>{"C.eps", "A.EPS"}));
  EXPECT_EQ(ordered, 3);
  // Put back to the same time (as a coarse time stamp may stay), a change is not seen until Forget.
  age();
  EXPECT_EQ(listing.Names(dir_, kEpsMask).size(), 2u);
  fs::remove(dir_ / "C.eps");
  age();
  EXPECT_EQ(listing.Names(dir_, kEpsMask).size(), 2u);
  listing.Forget();
  EXPECT_EQ(listing.Names(dir_, kEpsMask), std::vector<std::string>{"A.EPS"});
}

TEST(FileListPopupTest, MenuChoiceAndPoint) {
  struct Case {
    std::string_view mask;
    size_t selected;
    FileListPopup::Menu menu;
    bool single;
  } cases[] = {
      {kEpsMask, 0, FileListPopup::None, false},      {kEpsMask, 1, FileListPopup::EpsMenu, true},
      {kEpsMask, 2, FileListPopup::EpsMenu, false},   {kScoreMask, 0, FileListPopup::None, false},
      {kScoreMask, 1, FileListPopup::ScoreMenu, false}, {kScoreMask, 2, FileListPopup::None, false},
  };
  for (const auto& c : cases) {
    FileListPopup p = ChooseFileListPopup(c.mask, c.selected);
    EXPECT_EQ(p.menu, c.menu) << c.mask << " " << c.selected;
    EXPECT_EQ(p.single_file_items, c.single) << c.mask << " " << c.selected;
  }
  ScreenPoint p = FileListPopupPoint({100, 50}, {245, 8}, {30, 40});
  EXPECT_EQ(p.x, 385);
  EXPECT_EQ(p.y, 108);
  EXPECT_EQ(MaskOfFilterEntry(0), kScoreMask);
  EXPECT_EQ(MaskOfFilterEntry(1), kEpsMask);
}

}  // namespace
}  // namespace tarmek
