#include "repair/repair_pass.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "platform/locale_text.h"
#include "platform/scripted_modal.h"
#include "workspace/file_list.h"
#include "platform/text.h"
#include "repair/delivery.h"
#include "repair/eps_repairs.h"
#include "repair/repair_test_support.h"

namespace tarmek {
namespace {
namespace fs = std::filesystem;

using testing::ReadText;
using testing::RepairFixture;
using testing::WriteText;

// Lines joined with CR LF, as SCORLAS writes them.
std::string Crlf(std::initializer_list<std::string> lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

class RepairPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    job_ = root_ / "job";
    work_ = root_ / "~L1";
    fs::create_directories(job_);
    fs::create_directories(work_);
    host_.work_folder = work_;
  }
  void TearDown() override {
    std::error_code ec;
    fs::current_path("/", ec);
  }

  // Runs the pass over the files of `source` (JobFolder unless told otherwise).
  RepairOutcome Run(const fs::path& source) {
    return RunRepairPass(host_.Args(source, work_), host_, modal_, subs_, files_);
  }
  RepairOutcome RunOnJob() { return Run(job_); }

  // The names in WorkFolder, sorted.
  std::vector<std::string> WorkNames() const {
    std::vector<std::string> n;
    for (auto& e : fs::directory_iterator(work_)) n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
  }

  testing::TempFolder tmp_{"repair_test"};
  fs::path root_ = tmp_.root, job_, work_;
  testing::RecordingRepairProgress host_;
  ScriptedModal modal_;
  FontSubstitutions subs_;
  RepairFileList files_;
};

TEST_F(RepairPassTest, AllSwitchesRepairStandInFileAndLeaveJobFolderAlone) {
  WriteText(job_ / "TEST0001.EPS", RepairFixture("standin.eps"));
  WriteText(job_ / "notes.eps", "%!PS-Adobe-2.0 EPSF-2.0\r\n%%Creator: someone else\r\n");
  ASSERT_EQ(RunOnJob(), RepairOutcome::kRepaired);

  ASSERT_EQ(files_.size(), 1u);
  EXPECT_EQ(files_[0].name, "TEST0001.EP~");
  EXPECT_EQ(files_[0].value, "SONATA.eps");
  EXPECT_EQ(WorkNames(), (std::vector<std::string>{"TEST0001.EP~", "sonata.eps"}));
  EXPECT_EQ(ReadText(work_ / "sonata.eps"), RepairFixture("standin_all.eps"));
  EXPECT_EQ(ReadText(work_ / "TEST0001.EP~"), RepairFixture("standin.eps"));
  EXPECT_EQ(ReadText(job_ / "TEST0001.EPS"), RepairFixture("standin.eps"));
  EXPECT_EQ(fs::current_path(), work_);
  EXPECT_TRUE(modal_.messages.empty());
  EXPECT_EQ(modal_.font_dialog_shown, 0);
  EXPECT_EQ(host_.events, (std::vector<std::string>{"repaint", "progress 1", "status Post-processing EPS...",
                                                    "step", "progress 1", "step"}));
}

TEST_F(RepairPassTest, OnlyNamingRenamesWithoutRewriting) {
  // LF line ends stay LF: the file is only renamed.
  std::string lf = RepairFixture("standin.eps");
  lf.erase(std::remove(lf.begin(), lf.end(), '\r'), lf.end());
  WriteText(work_ / "TEST0001.EPS", lf);
  host_.switches = {.naming = true};
  ASSERT_EQ(Run(work_), RepairOutcome::kRepaired);
  EXPECT_EQ(WorkNames(), (std::vector<std::string>{"sonata.eps"}));
  EXPECT_EQ(ReadText(work_ / "sonata.eps"), lf);
  EXPECT_EQ(host_.events, (std::vector<std::string>{"repaint", "progress 1", "step"}));
}

TEST_F(RepairPassTest, LedgerLineVariantsAndRewriteWithoutIt) {
  WriteText(job_ / "TEST0001.EPS", RepairFixture("ledger.eps"));
  // A file without the ledger line is still rewritten, its LF line ends becoming CR LF.
  WriteText(job_ / "TEST0002.EPS", "%!PS-Adobe-2.0 EPSF-2.0\n%%Creator: SCORE\n%%Title: X.PAG \n% end");
  host_.switches = {.ledger_format = true};
  ASSERT_EQ(RunOnJob(), RepairOutcome::kRepaired);
  EXPECT_EQ(ReadText(work_ / "test0001.eps"), RepairFixture("ledger_after.eps"));
  EXPECT_EQ(ReadText(work_ / "test0002.eps"), Crlf({"%!PS-Adobe-2.0 EPSF-2.0", "%%Creator: SCORE", "%%Title: X.PAG ", "% end"}));
}

TEST_F(RepairPassTest, BoundingBoxExample) {
  WriteText(job_ / "BOX.EPS", RepairFixture("bbox_example.eps"));
  host_.switches = {.bounding_box = true};
  ASSERT_EQ(RunOnJob(), RepairOutcome::kRepaired);
  EXPECT_EQ(ReadText(work_ / "box.eps"), RepairFixture("bbox_example_after.eps"));
}

// The box line after the repair of a small file with the given scale, margin and drawing lines.
std::string BoxAfter(const std::string& size_line, const std::vector<std::string>& drawing, char separator = '.') {
  LineBuffer lines = {"%%BoundingBox: 50 36 558 756", size_line, "/lmar 100 def"};
  lines.insert(lines.end(), drawing.begin(), drawing.end());
  EXPECT_NE(FixBoundingBox(lines, separator), BoundingBoxResult::kBadNumber);
  return lines[0];
}

TEST(BoundingBox, ShiftRoundingAndMissingValues) {
  // Margin 100 at scale 0.5 gives 50, the box's own left value. The shift rounds half to even; where
  // that leaves the edge inside the drawing, the edge is the drawing's leftmost point rounded down.
  EXPECT_EQ(BoxAfter("/size 0.5 def", {"1 0 m"}), "%%BoundingBox: 50 36 558 756");    // 0.5 -> 0, right of 50
  EXPECT_EQ(BoxAfter("/size 0.5 def", {"-1 0 m"}), "%%BoundingBox: 49 36 558 756");   // -0.5 -> 0, ink from 49.5
  EXPECT_EQ(BoxAfter("/size 0.5 def", {"-3 0 m"}), "%%BoundingBox: 48 36 558 756");   // -1.5 -> -2
  EXPECT_EQ(BoxAfter("/size 0.5 def", {"-5 0 l"}), "%%BoundingBox: 47 36 558 756");   // -2.5 -> -2, ink from 47.5
  EXPECT_EQ(BoxAfter("/size 0.5 def", {"-7 0 l"}), "%%BoundingBox: 46 36 558 756");   // -3.5 -> -4
  EXPECT_EQ(BoxAfter("/size 0.5 def", {"10 0 m", "-2,5 0 l"}), "%%BoundingBox: 48 36 558 756");  // -1.25
  EXPECT_EQ(BoxAfter("/size 0.5 def", {"-2,5 0 l"}, ','), "%%BoundingBox: 48 36 558 756");
  EXPECT_EQ(BoxAfter("/size 0.5 def", {"-2.5 0 l"}, ','), "%%BoundingBox: 48 36 558 756");
  EXPECT_EQ(BoxAfter("/size 0.5 def", {"-4 0 l"}), "%%BoundingBox: 48 36 558 756");   // exactly 48
  EXPECT_EQ(BoxAfter("/size 0.5 def", {"-0.4e1 0 l"}), "%%BoundingBox: 48 36 558 756");
  EXPECT_EQ(BoxAfter("/size 0.5 def", {"-3 0 M", "-3 0 lineto"}), "%%BoundingBox: 50 36 558 756");  // no l/m line
  EXPECT_EQ(BoxAfter("/scale 0.5 def", {"-30 0 m"}), "%%BoundingBox: 50 36 558 756");  // no /size
  EXPECT_EQ(BoxAfter("/size def", {"-30 0 m"}), "%%BoundingBox: 50 36 558 756");       // empty scale is 0
  EXPECT_EQ(BoxAfter("/size 0,5 def", {"-30 0 m"}), "%%BoundingBox: 50 36 558 756");   // scale needs a point

  LineBuffer bad = {"%%BoundingBox: 50 36 558 756", "/size 0.5 def", "/lmar 100 def", "1.2.3 0 l"};
  EXPECT_EQ(FixBoundingBox(bad, '.'), BoundingBoxResult::kBadNumber);
  // Values the pass cannot use leave the box alone: no margin, a box without a second value, a word.
  for (LineBuffer lines : {LineBuffer{"%%BoundingBox: 50 36 558 756", "/size 0.5 def", "-30 0 m"},
                           LineBuffer{"%%BoundingBox: 50", "/size 0.5 def", "/lmar 100 def", "-30 0 m"},
                           LineBuffer{"%%BoundingBox: (atend)", "/size 0.5 def", "/lmar 100 def", "-30 0 m"},
                           LineBuffer{"%%BoundingBox: 50 36 558 756", "/size x def", "/lmar 100 def", "-30 0 m"},
                           LineBuffer{"%%BoundingBox: 50 36 558 756", "/size 1e4000 def", "/lmar 100 def", "-3 0 m"}}) {
    LineBuffer before = lines;
    EXPECT_EQ(FixBoundingBox(lines, '.'), BoundingBoxResult::kUnchanged) << lines[0] << " / " << lines[1];
    EXPECT_EQ(lines, before);
  }
}

TEST(Naming, FinalNameFromThirdLine) {
  auto name = [](const std::string& third) {
    return FinalNameFromTitle({"%!PS-Adobe-2.0 EPSF-2.0", "%%Creator: SCORE", third}, "TEST0001.EPS");
  };
  const std::string longest(251, 'n');  // with ".eps", a name of 255 bytes
  std::string widening;  // "Ⱥ" takes two bytes, "ⱥ" three
  for (int i = 0; i < 120; ++i) widening += "Ⱥ";
  const struct {
    std::string third, final_name;
  } cases[] = {
      {"%%Title: SONATA.PAG ", "SONATA.eps"},
      {"%%Title:  Sonata.pag \t", "Sonata.eps"},
      // The name decides a path in WorkFolder: only its last component counts.
      {"%%Title: ../../etc/cron.d/job.PAG ", "job.eps"},
      {"%%Title: C:\\SCORE\\ETUDE.MUS ", "ETUDE.eps"},
      {"%%Title: " + longest + ".PAG ", longest + ".eps"},
      // A name that would not be delivered as an EPS file: the file keeps its own.
      {"%%Title: SONATA.PAG", "TEST0001.EPS"},         // the last character goes: "SONATAeps"
      {"%%Title: /PAG ", "TEST0001.EPS"},              // "eps"
      {"%%Title: .PAG ", "TEST0001.EPS"},              // hidden ".eps"
      {"%%Title: ../.hidden.PAG ", "TEST0001.EPS"},
      {"%%Title: " + longest + "x.PAG ", "TEST0001.EPS"},  // 256 bytes
      {"%%Title: " + widening + ".PAG ", "TEST0001.EPS"},  // 244 bytes, 364 in lower case
      {std::string("%%Title: a\0b.PAG ", 17), "TEST0001.EPS"},
      // Too short to give a name.
      {"%%Title: AB ", "TEST0001.EPS"},
      {"%%Title:", "TEST0001.EPS"},
  };
  for (const auto& c : cases) EXPECT_EQ(name(c.third), c.final_name) << c.third;
  EXPECT_EQ(FinalNameFromTitle({"%!PS", "%%Creator: SCORE"}, "A.EPS"), "A.EPS");
}

// A title in a DOS code page (read as code page 437 unless TARMEK32_DOS_CODEPAGE says otherwise) gives a
// UTF-8 name; a title that names a SCORE file staged for a DOS SCORLAS under a DOS name of its own gives
// that file's own name.
TEST(Naming, CodePageTitlesAndStagedNames) {
  const std::map<std::string, std::string> aliases{{"MENUET~1.PAG", "Menuet à trois.pag"},
                                                   {"SONATE~1.MUS", "Sonate für Klavier.mus"},
                                                   {"NOEXT~1", "Noext"},
                                                   {"HIDDEN~1.PAG", ".pag"}};
  const struct {
    std::string third;
    std::optional<std::string> final_name;
  } cases[] = {
      {"%%Title: \x90TUDE.PAG ", "ÉTUDE.eps"},
      {"%%Title: K\x94NIG.M\x9AS ", "KöNIG.eps"},
      {"%%Title: Étude.pag ", "Étude.eps"},  // UTF-8 already
      {"%%Title: NAME.P\xC3\x84G ", "NAME.eps"},  // the last three characters, not bytes
      {"%%Title: MENUET~1.PAG ", "Menuet à trois.eps"},
      {"%%Title: menuet~1.pag ", "Menuet à trois.eps"},  // a DOS name in any case
      {"%%Title: C:\\WORK\\SONATE~1.MUS ", "Sonate für Klavier.eps"},
      {"%%Title: NOEXT~1 ", "Noext.eps"},
      {"%%Title: MENUET~2.PAG ", "MENUET~2.eps"},  // not one of the run's
      {"%%Title: HIDDEN~1.PAG ", std::nullopt},    // its own name gives the hidden ".eps"
  };
  for (const auto& c : cases) {
    const LineBuffer lines{"%!PS-Adobe-2.0 EPSF-2.0", "%%Creator: SCORE", c.third};
    EXPECT_EQ(TitleFinalName(lines, &aliases), c.final_name) << c.third;
  }
}

TEST_F(RepairPassTest, UnusableTitleKeepsTheFilesOwnNameAndIsCounted) {
  const std::string too_long(300, 'x');
  for (RepairSwitches sw : {RepairSwitches{.naming = true}, RepairSwitches::All()}) {
    SCOPED_TRACE(sw.bounding_box ? "rewritten" : "renamed");
    fs::remove_all(work_);
    fs::create_directories(work_);
    const std::string base = RepairFixture("standin.eps");
    const std::string titles[] = {".PAG ", too_long + ".PAG ", "SONATA.PAG"};
    for (int i = 0; i < 3; ++i) {
      std::string data = base;
      data.replace(data.find("SONATA.PAG "), 11, titles[i]);
      WriteText(job_ / ("TEST000" + std::to_string(i + 1) + ".EPS"), data);
    }
    host_.switches = sw;
    ASSERT_EQ(RunOnJob(), RepairOutcome::kRepaired);
    EXPECT_TRUE(modal_.messages.empty());
    ASSERT_EQ(files_.size(), 3u);
    EXPECT_EQ(ListFolder(work_, "*.eps"), (std::vector<std::string>{"test0001.eps", "test0002.eps", "test0003.eps"}));
    for (const auto& f : files_) EXPECT_EQ(f.value, f.name.substr(0, f.name.size() - 1) + "S");

    // The same files as SCORLAS left them in WorkFolder: each is named in a warning, and still counted.
    fs::remove_all(work_);
    fs::create_directories(work_);
    for (const auto& e : fs::directory_iterator(job_)) fs::copy_file(e.path(), work_ / e.path().filename());
    ASSERT_EQ(Run(work_), RepairOutcome::kRepaired);
    EXPECT_EQ(files_.size(), 3u);
    std::vector<ScriptedModal::Shown> warnings;
    for (const char* n : {"1", "2", "3"})
      warnings.push_back({MessageKind::Warning, UnnamedFileMessage(std::string("TEST000") + n + ".EPS",
                                                                   std::string("test000") + n + ".eps")});
    EXPECT_EQ(modal_.messages, warnings);
    modal_.messages.clear();
  }
}

// The naming repair lowers letter case by the locale's rules, not only in ASCII.
TEST_F(RepairPassTest, FinalNamesAreLoweredBeyondAscii) {
  const std::string base = RepairFixture("standin.eps");
  const std::string titles[] = {"ÉTUDE.PAG ", "\x90TUDE2.PAG ", "ÅSE DANS.MUS "};
  for (int i = 0; i < 3; ++i) {
    std::string data = base;
    data.replace(data.find("SONATA.PAG "), 11, titles[i]);
    WriteText(job_ / ("TEST000" + std::to_string(i + 1) + ".EPS"), data);
  }
  for (RepairSwitches sw : {RepairSwitches{.naming = true}, RepairSwitches::All()}) {
    SCOPED_TRACE(sw.bounding_box ? "rewritten" : "renamed");
    fs::remove_all(work_);
    fs::create_directories(work_);
    host_.switches = sw;
    ASSERT_EQ(RunOnJob(), RepairOutcome::kRepaired);
    std::vector<std::string> names{"åse dans.eps", "étude.eps", "étude2.eps"};
    if (sw.bounding_box) names.insert(names.begin(), {"TEST0001.EP~", "TEST0002.EP~", "TEST0003.EP~"});
    EXPECT_EQ(WorkNames(), names);
    EXPECT_TRUE(modal_.messages.empty());
  }
  // A code page the system does not know is said once, and code page 437 read instead.
  fs::remove_all(work_);
  fs::create_directories(work_);
  RepairOutcome outcome;
  std::string unknown;
  {
    const testing::ScopedEnv code_page("TARMEK32_DOS_CODEPAGE", "no-such-page");
    outcome = RunOnJob();
    unknown = UnknownDosCodePageMessage();
  }
  ASSERT_EQ(outcome, RepairOutcome::kRepaired);
  EXPECT_NE(unknown.find("no-such-page"), std::string::npos);
  EXPECT_EQ(modal_.messages, (std::vector<ScriptedModal::Shown>{{MessageKind::Warning, unknown}}));
  EXPECT_TRUE(fs::exists(work_ / "étude2.eps"));
}

TEST_F(RepairPassTest, EveryFileOfOneTitleIsDeliveredUnderADistinctName) {
  // Files whose titles give one final name: each earlier one is pushed aside to "~" and the name, or,
  // where that is taken (in any letter case, in WorkFolder or in the delivery folder), to "~2~", "~3~"
  // and so on; nothing is replaced and every file counted is delivered. Titles that differ only in
  // letter case collide as on a file system that ignores it.
  struct Case {
    const char* name;
    std::vector<std::string> titles;
    std::vector<std::string> already;  // in the delivery folder before the run
    std::vector<std::string> expected;  // the run's files in the delivery folder, in title order
  };
  const std::string longest(251, 'N');
  const std::vector<Case> cases = {
      {"one", {"SONATA.PAG"}, {}, {"sonata.eps"}},
      {"two", {"SONATA.PAG", "SONATA.PAG"}, {}, {"~SONATA.eps", "sonata.eps"}},
      {"three", {"SONATA.PAG", "SONATA.PAG", "SONATA.PAG"}, {}, {"~SONATA.eps", "~2~SONATA.eps", "sonata.eps"}},
      {"five",
       {"SONATA.PAG", "SONATA.PAG", "SONATA.PAG", "SONATA.PAG", "SONATA.PAG"},
       {"~sonata.eps", "~3~SONATA.EPS"},
       {"~2~SONATA.eps", "~4~SONATA.eps", "~5~SONATA.eps", "~6~SONATA.eps", "sonata.eps"}},
      {"letter case", {"SONATA.MUS", "Sonata.MUS", "sonata.MUS"}, {}, {"~Sonata.eps", "~2~sonata.eps", "sonata.eps"}},
      {"letter case beyond ASCII",
       {"ÉTUDE.PAG", "Étude.PAG", "étude.PAG"},
       {"~éTUDE.EPS"},
       {"~2~Étude.eps", "~3~étude.eps", "étude.eps"}},
      // A name of 255 bytes: the names made way to lose characters of the stem to fit.
      {"longest name",
       {longest + ".PAG", longest + ".PAG", longest + ".PAG"},
       {},
       {"~" + longest.substr(1) + ".eps", "~2~" + longest.substr(3) + ".eps", ToLower(longest) + ".eps"}},
  };
  for (RepairSwitches sw : {RepairSwitches{.naming = true}, RepairSwitches{.ledger_format = true, .naming = true}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (sw.ledger_format ? ", rewritten" : ", renamed"));
      for (const fs::path& p : {job_, work_, root_ / "out"}) {
        fs::remove_all(p);
        fs::create_directories(p);
      }
      const fs::path out = root_ / "out";
      for (const std::string& name : c.already) WriteText(out / name, "the user's " + name);
      std::string base = RepairFixture("standin.eps");
      for (size_t i = 0; i < c.titles.size(); ++i) {
        std::string data = base;
        data.replace(data.find("SONATA.PAG"), 10, c.titles[i]);
        data.replace(data.find("3000 36000 l"), 12, std::to_string(3001 + i) + " 36000 l");
        WriteText(job_ / ("TEST000" + std::to_string(i + 1) + ".EPS"), data);
      }
      host_.switches = sw;
      DeliveryStage stage(out);
      RepairDelivery delivery{out, &stage, [&](std::vector<Delivery> d) { return DeliverAll(d, stage); }};
      for (const auto& e : fs::directory_iterator(out)) delivery.present.push_back(e.path().filename().string());
      ASSERT_EQ(RunRepairPass(host_.Args(job_, work_, &delivery), host_, modal_, subs_, files_), RepairOutcome::kDelivered);
      ASSERT_EQ(delivery.end, DeliveryEnd::kDelivered);
      EXPECT_EQ(files_.size(), c.titles.size());
      for (size_t i = 0; i < c.expected.size(); ++i)
        EXPECT_NE(ReadText(out / c.expected[i]).find(std::to_string(3001 + i) + " 36000 l"), std::string::npos)
            << c.expected[i];
      for (const std::string& name : c.already) EXPECT_EQ(ReadText(out / name), "the user's " + name);
      EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()),
                static_cast<long>(c.titles.size() + c.already.size()));
    }
  }
}

TEST_F(RepairPassTest, TraversingTitleStaysInWorkFolder) {
  std::string data = RepairFixture("standin.eps");
  data.replace(data.find("SONATA.PAG"), 10, "../../escaped.PAG");
  WriteText(job_ / "TEST0001.EPS", data);
  ASSERT_EQ(RunOnJob(), RepairOutcome::kRepaired);
  EXPECT_EQ(files_[0].value, "escaped.eps");
  EXPECT_TRUE(fs::exists(work_ / "escaped.eps"));
  EXPECT_FALSE(fs::exists(root_ / "escaped.eps"));
  EXPECT_FALSE(fs::exists(root_.parent_path() / "escaped.eps"));
}

TEST_F(RepairPassTest, FontDialogRowsAcceptedSubstitutes) {
  WriteText(job_ / "FONTS.EPS", RepairFixture("fonts.eps"));
  subs_.Add("adobegaramondpro-semiboldita", "AdobeGaramondPro-SemiboldItalic");
  subs_.Add("Other", "Kept");
  std::vector<FontSubstituteRow> shown;
  modal_.font_answers.push_back([&](std::vector<FontSubstituteRow>& rows) {
    shown = rows;
    rows[1].substitute = "MinionPro-SemiboldItalicCaption";
    return ModalResult::Ok;
  });
  host_.switches = {.fonts = true};
  ASSERT_EQ(RunOnJob(), RepairOutcome::kRepaired);

  // Only 28-character names after the last DocumentFonts line, one row per name whatever its case.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].font, "AdobeGaramondPro-SemiboldIta");
  EXPECT_EQ(shown[0].substitute, "AdobeGaramondPro-SemiboldItalic");
  EXPECT_EQ(shown[1].font, "MinionPro-SemiboldItalicCapt");
  EXPECT_EQ(shown[1].substitute, "");
  EXPECT_EQ(ReadText(work_ / "fonts.eps"), RepairFixture("fonts_after.eps"));
  ASSERT_EQ(subs_.size(), 3u);
  EXPECT_EQ(subs_.entries()[0].name, "AdobeGaramondPro-SemiboldIta");
  EXPECT_EQ(*subs_.Find("MinionPro-SemiboldItalicCapt"), "MinionPro-SemiboldItalicCaption");
}

TEST_F(RepairPassTest, FontDialogCancelOrClearedRowChangesNothing) {
  // Cancel: with no other content switch, the file only gets its final name back, byte for byte.
  WriteText(job_ / "FONTS.EPS", RepairFixture("fonts.eps"));
  subs_.Add("AdobeGaramondPro-SemiboldIta", "AdobeGaramondPro-SemiboldItalic");
  host_.switches = {.naming = true, .fonts = true};
  ASSERT_EQ(RunOnJob(), RepairOutcome::kRepaired);
  EXPECT_EQ(modal_.font_dialog_shown, 1);
  EXPECT_EQ(WorkNames(), std::vector<std::string>{"fonts.eps"});
  EXPECT_EQ(ReadText(work_ / "fonts.eps"), RepairFixture("fonts.eps"));

  // OK with the stored substitute cleared: the file is rewritten but that font stays, and so does its entry.
  modal_.font_answers.push_back([](std::vector<FontSubstituteRow>& rows) {
    rows[0].substitute.clear();
    return ModalResult::Ok;
  });
  fs::create_directories(work_);
  host_.switches = {.fonts = true};
  ASSERT_EQ(RunOnJob(), RepairOutcome::kRepaired);
  EXPECT_EQ(ReadText(work_ / "fonts.eps"), RepairFixture("fonts.eps"));
  EXPECT_EQ(*subs_.Find("AdobeGaramondPro-SemiboldIta"), "AdobeGaramondPro-SemiboldItalic");
}

TEST(LongFontNames, LengthsAndPlaces) {
  std::string n27(27, 'a'), n28(28, 'b'), n29(29, 'c'), d28(28, 'd'), e28(28, 'e');
  LongFontNames names;
  ScanLongFontNames({"%!PS", "%%+ " + e28, "%%DocumentFonts: " + n28, "%%+ " + n27, "%%+  " + n29,
                     "%%BeginProlog", "x %%+ " + d28, "%%+ " + std::string(13, 'f') + " " + std::string(14, 'g') + "x"},
                    names);
  EXPECT_EQ(names.names(), (std::vector<std::string>{n28}));
  LongFontNames first_line;
  ScanLongFontNames({"%%DocumentFonts: " + n28, "%%+ " + d28}, first_line);
  EXPECT_TRUE(first_line.empty());
  LongFontNames plus;
  ScanLongFontNames({"%!PS", "%%DocumentFonts:", "%%+ " + d28, "%%+ " + ToUpper(d28)}, plus);
  EXPECT_EQ(plus.names(), (std::vector<std::string>{d28}));
}

TEST_F(RepairPassTest, TwoFilesWithTheSameFinalName) {
  for (RepairSwitches sw : {RepairSwitches{.naming = true}, RepairSwitches::All()}) {
    SCOPED_TRACE(sw.bounding_box ? "rewritten" : "renamed");
    fs::remove_all(work_);
    fs::create_directories(work_);
    std::string a = RepairFixture("standin.eps"), b = a;
    b.replace(b.find("3000 36000 l"), 12, "3001 36000 l");
    WriteText(work_ / "TEST0001.EPS", a);
    WriteText(work_ / "TEST0002.EPS", b);
    host_.switches = sw;
    ASSERT_EQ(Run(work_), RepairOutcome::kRepaired);
    EXPECT_EQ(files_.size(), 2u);
    std::vector<std::string> names = WorkNames();
    names.erase(std::remove_if(names.begin(), names.end(), [](auto& n) { return n.back() == '~'; }), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"sonata.eps", "~SONATA.eps"}));
    EXPECT_NE(ReadText(work_ / "sonata.eps").find("3001 36000 l"), std::string::npos);
    EXPECT_NE(ReadText(work_ / "~SONATA.eps").find("3000 36000 l"), std::string::npos);
  }
}

TEST_F(RepairPassTest, NothingToRepairEndsTheRunSilently) {
  WriteText(job_ / "OTHER.EPS", "%!PS-Adobe-2.0 EPSF-2.0\r\n%%Creator: dvips\r\n");
  WriteText(job_ / ".HIDDEN.EPS", RepairFixture("standin.eps"));
  WriteText(job_ / "SONATA.MUS", RepairFixture("standin.eps"));
  ASSERT_EQ(RunOnJob(), RepairOutcome::kNothingFound);
  EXPECT_TRUE(modal_.messages.empty());
  EXPECT_EQ(host_.events, (std::vector<std::string>{"repaint", "stop", "remove", "idle"}));
}

TEST_F(RepairPassTest, UnreadableDrawingNumberStopsWithExternalError12) {
  WriteText(job_ / "A.EPS", RepairFixture("standin.eps"));
  std::string bad = RepairFixture("standin.eps");
  bad.replace(bad.find("3000 36000 l"), 12, "3O00 36000 l");
  WriteText(job_ / "B.EPS", bad);
  ASSERT_EQ(RunOnJob(), RepairOutcome::kFailed);
  EXPECT_EQ(modal_.Texts(), std::vector<std::string>{"External error (12)"});
  EXPECT_EQ(std::vector<std::string>(host_.events.end() - 3, host_.events.end()),
            (std::vector<std::string>{"stop", "remove", "idle"}));
  EXPECT_FALSE(fs::exists(work_));
  EXPECT_EQ(ReadText(job_ / "B.EPS"), bad);
}

TEST_F(RepairPassTest, UnwritableOutputStopsWithExternalError13) {
  WriteText(job_ / "TEST0001.EPS", RepairFixture("standin.eps"));
  // The output name and the name it would make way to are both taken by folders.
  fs::create_directories(work_ / "sonata.eps" / "x");
  fs::create_directories(work_ / "~SONATA.eps" / "x");
  ASSERT_EQ(RunOnJob(), RepairOutcome::kFailed);
  EXPECT_EQ(modal_.Texts(), std::vector<std::string>{"External error (13)."});
  EXPECT_FALSE(fs::exists(work_));
}

TEST_F(RepairPassTest, DeliveryReplacesAFileInOneStep) {
  // A replaced file keeps its own permission bits (0600 stays 0600); a new one takes its source's.
  WriteText(work_ / "sonata.eps", "new");
  WriteText(job_ / "sonata.eps", "old");
  fs::permissions(work_ / "sonata.eps", fs::perms(0640));
  fs::permissions(job_ / "sonata.eps", fs::perms(0600));
  ASSERT_TRUE(DeliverFile(work_ / "sonata.eps", job_));
  EXPECT_EQ(ReadText(job_ / "sonata.eps"), "new");
  EXPECT_EQ(fs::status(job_ / "sonata.eps").permissions() & fs::perms::all, fs::perms(0600));
  ASSERT_TRUE(DeliverFile(work_ / "sonata.eps", job_, "trio.eps"));
  EXPECT_EQ(fs::status(job_ / "trio.eps").permissions() & fs::perms::all, fs::perms(0640));
  fs::remove(job_ / "trio.eps");
  EXPECT_EQ(std::distance(fs::directory_iterator(job_), fs::directory_iterator()), 1);
  // A destination that cannot take the file leaves the old one and no temporary file.
  EXPECT_FALSE(DeliverFile(work_ / "missing.eps", job_));
  fs::create_directories(job_ / "dir.eps" / "x");
  WriteText(work_ / "dir.eps", "new");
  EXPECT_FALSE(DeliverFile(work_ / "dir.eps", job_));
  EXPECT_EQ(std::distance(fs::directory_iterator(job_), fs::directory_iterator()), 2);
  EXPECT_EQ(ReadText(job_ / "sonata.eps"), "new");
  // Names up to the longest a file name may be: the temporary file's name does not grow with them.
  for (size_t length : {248u, 251u, 255u}) {
    const std::string name = std::string(length - 4, 'n') + ".eps";
    WriteText(work_ / "long.eps", name);
    EXPECT_TRUE(DeliverFile(work_ / "long.eps", job_, name)) << length;
    EXPECT_EQ(ReadText(job_ / name), name);
  }
}

TEST(Delivery, TemporaryNamesHaveTheProgramsOwnForm) {
  EXPECT_TRUE(IsProgramTemporaryName(".tarmek32-a1B2c3"));
  for (const char* other : {".tarmek32-a1B2c", ".tarmek32-a1B2c3d", ".tarmek32-a1B2.3", "tarmek32-a1B2c3x",
                            ".sonata.eps.a1B2c3", ".tarmek32-XXXXX\xe9"})
    EXPECT_FALSE(IsProgramTemporaryName(other)) << other;
}

// The left edge of the ink as Ghostscript's bbox device measures it to a fraction of a point, or -1.
// It marks a device pixel (1/4000 inch) as inked when the ink reaches half into it.
double GhostscriptInkLeft(const fs::path& file) {
  std::string cmd = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=bbox '" + file.string() + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[512];
  double left = -1;
  while (fgets(buf, sizeof buf, p)) sscanf(buf, "%%%%HiResBoundingBox: %lf", &left);
  pclose(p);
  return left;
}
// ... as its %%BoundingBox gives it, in whole points.
int GhostscriptLeft(const fs::path& file) {
  const double left = GhostscriptInkLeft(file);
  return left < 0 ? -1 : static_cast<int>(std::floor(left));
}
constexpr double kGhostscriptHalfPixel = 72.0 / 4000 / 2;

TEST_F(RepairPassTest, RepairedLeftEdgeAgreesWithGhostscript) {
  if (std::system("gs --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  const std::string base = RepairFixture("standin.eps");
  const int minx[] = {-400, -1000, -2001};
  for (int i = 0; i < 3; ++i) {
    std::string data = base;
    data.replace(data.find("-150 36000 m"), 12, std::to_string(minx[i]) + " 36000 m");
    data.replace(data.find("SONATA.PAG"), 10, "FILE" + std::to_string(i) + ".PAG");
    WriteText(job_ / ("TEST000" + std::to_string(i) + ".EPS"), data);
  }
  host_.switches = {.bounding_box = true, .naming = true};
  ASSERT_EQ(RunOnJob(), RepairOutcome::kRepaired);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(minx[i]);
    const fs::path before = job_ / ("TEST000" + std::to_string(i) + ".EPS");
    const fs::path after = work_ / ("file" + std::to_string(i) + ".eps");
    const int measured = GhostscriptLeft(before);
    ASSERT_GE(measured, 0);
    EXPECT_EQ(GhostscriptLeft(after), measured);  // the content still draws the same
    int declared_before = 0, declared_after = 0;
    sscanf(ReadText(before).substr(ReadText(before).find("%%BoundingBox:")).c_str(), "%%%%BoundingBox: %d", &declared_before);
    sscanf(ReadText(after).substr(ReadText(after).find("%%BoundingBox:")).c_str(), "%%%%BoundingBox: %d", &declared_after);
    EXPECT_GT(std::abs(declared_before - measured), 2);
    EXPECT_LE(std::abs(declared_after - measured), 2);
  }
}

// A SCORE EPS file whose drawing is one staff line from `x` rightwards (butt ends: its ink starts at x),
// with the given box left value, scale and margin.
std::string StaffLineFile(const std::string& title, int box_left, const std::string& scale, int margin,
                          const std::string& x) {
  const double s = std::stod(scale);
  const long y = std::lround(400 / s), right = std::lround(std::stod(x) + 100 / s);
  return Crlf({"%!PS-Adobe-2.0 EPSF-2.0", "%%Creator: SCORE 3.11 SCORLAS", "%%Title: " + title + ".PAG ",
               "%%BoundingBox: " + std::to_string(box_left) + " 36 558 756", "%%EndComments",
               "/size " + scale + " def", "/lmar " + std::to_string(margin) + " def", "/bmar 0 def",
               "/m {moveto} def /l {lineto} def", "gsave", "size dup scale lmar bmar translate",
               "20 setlinewidth", x + " " + std::to_string(y) + " m", std::to_string(right) + " " + std::to_string(y) + " l",
               "stroke", "grestore", "showpage", "%%EOF"});
}

TEST_F(RepairPassTest, BoxEnclosesTheDrawingsLeftmostPoint) {
  const struct {
    int margin;
    const char* scale;
    const char* x;
    int box_left;
    int expected;  // the box's left value after the pass
  } rows[] = {
      {100, "0.5", "-45", 50, 27},         // -22.5 -> -22 gives 28, inside the drawing at 27.5
      {2000, ".0180", "-572", 36, 25},     // half an inch; -10.296 -> -10 gives 26, the drawing starts at 25.704
      {2000, ".0180", "-26", 36, 35},      // -0.468 rounds to 0: the box stood at 36, the drawing at 35.532
      {2000, ".0180", "-500", 36, 27},     // -9 exactly: the drawing starts at 27 exactly, as the rule gives
      {2000, ".0180", "-555.5", 36, 26},   // -9.999 -> -10 gives 26, left of the drawing's 26.001
      {2100, ".0180", "-20", 37, 37},      // the default margin, -0.36 rounds to 0: 37.44 is right of 37
      {2100, ".0180", "-572", 37, 27},     // the default margin with a shift of -10: 27 is left of 27.504
      {2100, ".0180", "150", 37, 37},      // the drawing stays right of the margin
  };
  const bool gs = std::system("gs --version >/dev/null 2>&1") == 0;
  for (size_t i = 0; i < std::size(rows); ++i) {
    const auto& r = rows[i];
    WriteText(job_ / ("TEST000" + std::to_string(i) + ".EPS"),
              StaffLineFile("ROW" + std::to_string(i), r.box_left, r.scale, r.margin, r.x));
  }
  host_.switches = {.bounding_box = true, .naming = true};
  ASSERT_EQ(RunOnJob(), RepairOutcome::kRepaired);
  for (size_t i = 0; i < std::size(rows); ++i) {
    const auto& r = rows[i];
    SCOPED_TRACE(std::to_string(r.margin) + " at " + r.scale + ", smallest x " + r.x);
    const std::string before = ReadText(job_ / ("TEST000" + std::to_string(i) + ".EPS"));
    const fs::path after = work_ / ("row" + std::to_string(i) + ".eps");
    std::string expected = before;
    const std::string old_box = "%%BoundingBox: " + std::to_string(r.box_left) + " ";
    expected.replace(expected.find(old_box), old_box.size(), "%%BoundingBox: " + std::to_string(r.expected) + " ");
    EXPECT_EQ(ReadText(after), expected);  // the box line alone changes, or nothing
    if (gs) EXPECT_GE(GhostscriptInkLeft(after), r.expected - kGhostscriptHalfPixel) << "ink left of the box";
  }
}

}  // namespace
}  // namespace tarmek
