// Large files are repaired in blocks, read twice; what they become must be what the repairs give over
// the file read whole (the functions of repair/eps_repairs.h over one LineBuffer).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/scripted_modal.h"
#include "repair/eps_repairs.h"
#include "repair/repair_pass.h"
#include "repair/repair_test_support.h"

namespace tarmek {
namespace {
namespace fs = std::filesystem;

using testing::ReadText;
using testing::WriteText;

const std::string kCut = "AdobeGaramondPro-SemiboldIta";  // 28 characters, as SCORLAS cuts it
const std::string kFull = "AdobeGaramondPro-SemiboldItalic";

struct Case {
  const char* name;
  const char* eol;            // the line end of the file
  bool substitute;            // the font dialog gives a substitute for the cut name
  size_t long_line;           // a comment line of this many bytes in the middle (0: none)
  bool ledger_late;           // the ledger line far into the file rather than in its header
  bool end_without_eol;       // the last line has no line end
  const char* late_x;         // the x of a moveto line in the last block (the drawing's leftmost)
  bool lone_lf_at_part = false;  // one LF without its CR, as the first byte of the block's second MB
};

// A SCORE EPS file of about 12 MB: a header, a drawing of short lines, the trailer with a cut font name.
std::string BigFile(const Case& c) {
  const std::string e = c.eol;
  std::string s = "%!PS-Adobe-2.0 EPSF-2.0" + e + "%%Creator: SCORE 4.00" + e + "%%Title: BIG.MUS " + e +
                  "%%BoundingBox: 37 36 558 756" + e + "%%DocumentFonts: (atend)" + e + "%%EndComments" + e;
  const std::string ledger = " statusdict /setpage known {statusdict begin  792 1224 1 setpage end} if" + e;
  if (!c.ledger_late) s += ledger;
  s += "/size .0180 def" + e + "/lmar 2100 def" + e + "/bmar 2000 def" + e;
  s += "/" + kCut + " findfont 10 scalefont setfont" + e;
  for (int i = 0; s.size() < (size_t{6} << 20); ++i) s += std::to_string(i % 3000) + " " + std::to_string(i) + " l" + e;
  if (c.long_line) s += "%" + std::string(c.long_line, 'x') + e;
  if (c.ledger_late) s += ledger;
  s += "(" + kCut + ") show" + e;
  for (int i = 0; s.size() < (size_t{12} << 20); ++i) s += std::to_string(i % 2000) + " " + std::to_string(i) + " m" + e;
  s += std::string(c.late_x) + " 36000 m" + e;
  s += "%%Trailer" + e + "%%DocumentFonts: Times-Roman" + e + "%%+ " + kCut + e + "%%EOF";
  if (!c.end_without_eol) s += e;
  if (c.lone_lf_at_part) {
    // The blocks are read in parts of a megabyte: this LF's CR would be the last byte of the part before.
    const size_t at = size_t{1} << 20;
    s[at - 1] = '%';
    s[at] = '\n';
  }
  return s;
}

// The file repaired whole: substitutions, ledger line, bounding box, written with CR LF.
std::string RepairedWhole(const std::string& bytes, bool substitute) {
  LineBuffer lines;
  lines.Assign(bytes);
  if (substitute) ApplySubstitutions(lines, {{kCut, kFull}});
  DeleteLedgerLine(lines);
  EXPECT_NE(FixBoundingBox(lines, '.'), BoundingBoxResult::kBadNumber);
  const fs::path out = fs::temp_directory_path() / ("whole-" + std::to_string(::getpid()));
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_TRUE(fd >= 0 && lines.WriteTo(fd));
  ::close(fd);
  std::string written = ReadText(out);
  fs::remove(out);
  return written;
}

TEST(RepairInBlocks, GivesWhatTheWholeFileRepairsGive) {
  const Case cases[] = {
      {"crlf, unchanged runs copied", "\r\n", false, 0, false, false, "-4000"},
      {"crlf but one lone lf at a part's start", "\r\n", false, 0, false, false, "-4000", true},
      {"lf, converted block by block", "\n", false, 0, true, false, "-4000.5"},
      {"crlf with a substitution", "\r\n", true, 0, true, false, "-3999"},
      {"a line longer than a block", "\r\n", false, size_t{5} << 20, true, false, "-4000"},
      {"no line end at the end", "\r\n", false, 0, false, true, "-4000"},
      {"lf, no end, substitution", "\n", true, 0, false, true, "-3000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempFolder tmp{"repair_blocks"};
    const fs::path job = tmp.root / "job", work = tmp.root / "~L1";
    fs::create_directories(job);
    fs::create_directories(work);
    const std::string bytes = BigFile(c);
    WriteText(job / "BIG.EPS", bytes);
    testing::RecordingRepairProgress host;
    host.work_folder = work;
    ScriptedModal modal;
    modal.font_answers.push_back([&](std::vector<FontSubstituteRow>& rows) {
      for (auto& row : rows) row.substitute = c.substitute ? kFull : "";
      return ModalResult::Ok;
    });
    FontSubstitutions subs;
    RepairFileList files;
    ASSERT_EQ(RunRepairPass(host.Args(job, work), host, modal, subs, files), RepairOutcome::kRepaired);
    ASSERT_EQ(files.size(), 1u);
    const std::string got = ReadText(work / "big.eps");
    const std::string want = RepairedWhole(bytes, c.substitute);
    EXPECT_TRUE(got == want) << got.size() << " bytes against " << want.size();
    EXPECT_EQ(want.find(" statusdict /setpage"), std::string::npos);
    EXPECT_EQ(want.find("%%BoundingBox: 37 "), std::string::npos);  // the box moved left
    EXPECT_EQ(want.find(kCut + "\r\n") == std::string::npos, c.substitute);
    std::error_code ec;
    fs::current_path("/", ec);
  }
}

TEST(RepairInBlocks, ABadNumberInTheLastBlockStopsThePass) {
  testing::TempFolder tmp{"repair_blocks"};
  const fs::path job = tmp.root / "job", work = tmp.root / "~L1";
  fs::create_directories(job);
  fs::create_directories(work);
  WriteText(job / "BIG.EPS", BigFile({"bad", "\r\n", false, 0, false, false, "-4x0"}));
  testing::RecordingRepairProgress host;
  host.work_folder = work;
  host.switches = {.bounding_box = true, .ledger_format = true, .naming = true};
  ScriptedModal modal;
  FontSubstitutions subs;
  RepairFileList files;
  EXPECT_EQ(RunRepairPass(host.Args(job, work), host, modal, subs, files), RepairOutcome::kFailed);
  EXPECT_EQ(modal.messages, (std::vector<ScriptedModal::Shown>{{MessageKind::Plain, kBadNumberMessage}}));
  std::error_code ec;
  fs::current_path("/", ec);
}

}  // namespace
}  // namespace tarmek
