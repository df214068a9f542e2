#include "repair/repair_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace tarmek {
namespace {

namespace fs = std::filesystem;

// One SCORE EPS file the pass takes, in the order of the source folder's search.
struct PlanFile {
  std::string name;        // as found
  std::string final_name;  // the final name the naming repair gives it (used only with `naming`)
};

struct PlanInput {
  std::vector<FolderEntry> work_folder;  // what WorkFolder holds before the pass
  bool in_place = false;                 // the files are WorkFolder's own (moved), else copied in
  bool naming = false;                   // the naming repair is on
  bool rewrite = false;                  // the files are rewritten (ledger, bounding box, fonts)
  std::vector<std::string> present;      // the delivery folder's names
  std::vector<PlanFile> files;
};

struct PlannedFile {
  std::string temporary;
  std::string output;       // the lower-case name it was written or renamed to
  std::string moved_aside;  // the name the file in its way moved to, or empty
  bool delivered = false;   // there to be delivered at the end
};

struct Plan {
  std::vector<PlannedFile> files;  // up to the file the pass stops at
  // The entry the pass stops at: its temporary file was taken away by a later file, or its rewritten
  // file cannot take its name (a folder stands there). Nothing when it goes through.
  std::optional<size_t> stopped_at;
  std::vector<std::string> deliveries;  // what WorkFolder's "*.eps" search then finds, in its order
};

// The plan's steps over a listing of WorkFolder as the pass takes them when every copy, read and write
// succeeds: every file taken in, then each placed in turn.
Plan PlanOf(const PlanInput& input) {
  std::vector<FolderEntry> listing = input.work_folder;
  if (input.in_place)
    for (const PlanFile& file : input.files)
      if (std::none_of(listing.begin(), listing.end(), [&](const FolderEntry& e) { return e.name == file.name; }))
        listing.push_back({file.name, EntryKind::kFile});
  RecordedWorkFolder folder(listing);
  WorkFolderPlan plan(folder, input.present);
  for (const PlanFile& file : input.files)
    plan.TakeIn(input.in_place ? fs::path() : fs::path("source"), file.name, input.in_place);
  Plan result;
  for (size_t i = 0; i < input.files.size(); ++i) {
    const std::string temp = TemporaryName(input.files[i].name);
    if (!folder.ReadPath(temp)) {
      result.stopped_at = i;
      break;
    }
    const std::string final_name = input.naming ? input.files[i].final_name : input.files[i].name;
    std::optional<WorkFolderPlan::Rewritten> rewritten;
    if (input.rewrite) rewritten = WorkFolderPlan::Rewritten{"staged " + std::to_string(i), 0644};
    const WorkFolderPlan::Placement placed =
        plan.Place(i, temp, OutputName(temp, final_name, input.naming, input.rewrite), rewritten);
    if (!placed.done && input.rewrite) {
      result.stopped_at = i;
      break;
    }
    folder.TakenFrom(temp);
    result.files.push_back({temp, placed.name, placed.moved_aside});
  }
  const std::vector<bool> delivered = plan.Delivered(result.files.size());
  for (size_t i = 0; i < result.files.size(); ++i) result.files[i].delivered = delivered[i];
  if (!result.stopped_at)
    for (const Delivery& d : folder.Deliveries()) result.deliveries.push_back(d.name);
  return result;
}

// A planned file in one line: "TEMPORARY -> OUTPUT", then " aside NAME" when a file made way, then
// " delivered" when it is there at the end.
std::string Line(const PlannedFile& f) {
  std::string line = f.temporary + " -> " + f.output;
  // A row whose text has no " aside" therefore also asserts that no file made way.
  if (!f.moved_aside.empty()) line += " aside " + f.moved_aside;
  if (f.delivered) line += " delivered";
  return line;
}

// With "~" in front it would take 256 bytes, so the stem gives up one "L": 1 + 250 + 4 = 255.
const std::string kLong = std::string(251, 'L') + ".EPS";  // 255 bytes: "~" and it do not fit

struct Case {
  const char* what;
  // Filled by position: work_folder, in_place, naming, rewrite, present, files. The three switches
  // in the middle are all bool, so reordering them in PlanInput would still compile and change
  // what the rows mean.
  PlanInput input;
  std::vector<std::string> files;
  // An index into the input's files, so 0 is a real stop at the first file and differs from
  // std::nullopt. `files` then lists only the entries before it.
  std::optional<size_t> stopped_at;
  // Compared in order: in these rows names starting with "~" come after those starting with a
  // letter.
  std::vector<std::string> deliveries;
};

TEST(WorkFolderPlan, NamesMakeWayAndDeliveriesByTable) {
  const EntryKind kFile = EntryKind::kFile, kFolder = EntryKind::kFolder;
  const Case cases[] = {
      {"renamed in place after its title",
       {{}, true, true, false, {}, {{"TEST0001.EPS", "SONATA.EPS"}}},
       {"TEST0001.EP~ -> sonata.eps delivered"},
       std::nullopt,
       {"sonata.eps"}},
      {"a file under the output name moves aside to ~ and the name as given",
       {{{"sonata.eps", kFile}}, false, true, false, {}, {{"TEST0001.EPS", "SONATA.EPS"}}},
       {"TEST0001.EP~ -> sonata.eps aside ~SONATA.EPS delivered"},
       std::nullopt,
       {"sonata.eps", "~SONATA.EPS"}},
      {"make-way names taken in any letter case, in WorkFolder or the delivery folder, are passed over",
       {{{"SONATA.EPS", kFile}, {"~sonata.eps", kFile}}, false, true, true, {"~2~Sonata.eps"},
        {{"TEST0001.EPS", "SONATA.EPS"}}},
       {"TEST0001.EP~ -> sonata.eps aside ~3~SONATA.EPS delivered"},
       std::nullopt,
       {"sonata.eps", "~3~SONATA.EPS", "~sonata.eps"}},
      {"two files of one final name: the later pushes the earlier aside, and both are delivered",
       {{}, true, true, false, {}, {{"A.EPS", "PIECE.EPS"}, {"B.EPS", "Piece.eps"}}},
       {"A.EP~ -> piece.eps delivered", "B.EP~ -> piece.eps aside ~Piece.eps delivered"},
       std::nullopt,
       {"piece.eps", "~Piece.eps"}},
      {"a folder under the output name is not moved: the renamed file is not there to be delivered",
       {{{"sonata.eps", kFolder}}, true, true, false, {}, {{"TEST0001.EPS", "SONATA.EPS"}}},
       {"TEST0001.EP~ -> sonata.eps"},
       std::nullopt,
       {}},
      {"a folder under the output name stops a rewrite",
       {{{"sonata.eps", kFolder}}, true, true, true, {}, {{"TEST0001.EPS", "SONATA.EPS"}}},
       {},
       size_t{0},
       {}},
      {"rewritten without the naming repair: the found name in lower case",
       {{}, false, false, true, {}, {{"Test0001.EPS", "unused.eps"}}},
       {"Test0001.EP~ -> test0001.eps delivered"},
       std::nullopt,
       {"test0001.eps"}},
      {"names that differ in the last character share a temporary name: the pass stops at the second",
       {{}, false, false, false, {}, {{"X.EPS", ""}, {"X.EPs", ""}}},
       {"X.EP~ -> x.eps delivered"},
       size_t{1},
       {}},
      {"rewritten, names that share a temporary name are both taken: the later pushes the earlier aside",
       {{}, false, false, true, {}, {{"X.EPS", ""}, {"X.EPs", ""}}},
       {"X.EP~ -> x.eps delivered", "X.EP~ -> x.eps aside ~X.EPs delivered"},
       std::nullopt,
       {"x.eps", "~X.EPs"}},
      {"of two names in other letter cases than the output name, the one listed first moves aside",
       {{{"Sonata.eps", kFile}, {"SONATA.EPS", kFile}}, false, true, true, {}, {{"TEST0001.EPS", "SONATA.EPS"}}},
       {"TEST0001.EP~ -> sonata.eps aside ~SONATA.EPS delivered"},
       std::nullopt,
       {"SONATA.EPS", "sonata.eps", "~SONATA.EPS"}},
      {"the same two names listed the other way round",
       {{{"SONATA.EPS", kFile}, {"Sonata.eps", kFile}}, false, true, true, {}, {{"TEST0001.EPS", "SONATA.EPS"}}},
       {"TEST0001.EP~ -> sonata.eps aside ~SONATA.EPS delivered"},
       std::nullopt,
       {"Sonata.eps", "sonata.eps", "~SONATA.EPS"}},
      {"a name of 255 bytes makes way under a stem cut to fit",
       {{{"l" + std::string(250, 'l') + ".eps", kFile}}, false, true, false, {}, {{"TEST0001.EPS", kLong}}},
       {"TEST0001.EP~ -> " + std::string(251, 'l') + ".eps aside ~" + std::string(250, 'L') + ".EPS delivered"},
       std::nullopt,
       {std::string(251, 'l') + ".eps", "~" + std::string(250, 'L') + ".EPS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Plan plan = PlanOf(c.input);
    std::vector<std::string> files;
    for (const PlannedFile& f : plan.files) files.push_back(Line(f));
    EXPECT_EQ(files, c.files);
    EXPECT_EQ(plan.stopped_at, c.stopped_at);
    EXPECT_EQ(plan.deliveries, c.deliveries);
  }
}

TEST(WorkFolderPlan, MakeWayNamesCountUpAndCutWholeCharacters) {
  EXPECT_EQ(MakeWayName(1, "piece.eps"), "~piece.eps");
  EXPECT_EQ(MakeWayName(12, "piece.eps"), "~12~piece.eps");
  // A stem of two-byte characters loses whole characters: no half of "é" is left before the ending.
  std::string accented;
  while (accented.size() + 2 <= 251) accented += "\xC3\xA9";
  // The stem is 125 characters, 250 bytes, and 254 with the ending; "~2~" would make 257, so one
  // two-byte character has to go, which gives 255.
  const std::string aside = MakeWayName(2, accented + ".eps");
  EXPECT_LE(aside.size(), 255u);
  EXPECT_EQ(aside.substr(0, 3), "~2~");
  EXPECT_EQ(aside.substr(aside.size() - 4), ".eps");
  // Without the 3-byte prefix and the 4-byte ending, an odd count would mean a split character.
  EXPECT_EQ((aside.size() - 3 - 4) % 2, 0u) << aside;
  EXPECT_EQ(TemporaryName("TEST0001.EPS"), "TEST0001.EP~");
}

}  // namespace
}  // namespace tarmek
