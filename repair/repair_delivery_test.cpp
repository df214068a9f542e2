// The pass that delivers its files itself against the pass that leaves them in WorkFolder followed by
// the copy of WorkFolder's "*.eps" files: for every case, with any number of worker threads, the same
// files arrive in the delivery folder (names, bytes, permission bits, order of arrival), RepairFiles,
// the host's calls and the messages are the same, nothing of the pass is left in the delivery folder
// when it stops, and WorkFolder is not written at all.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "platform/scripted_modal.h"
#include "repair/delivery.h"
#include "repair/repair_pass.h"
#include "repair/repair_test_support.h"
#include "workspace/file_list.h"

namespace tarmek {
namespace {
namespace fs = std::filesystem;

using testing::ReadText;
using testing::RepairFixture;

// A mode of 0 leaves the bits the file was created with. Another mode is set by chmod after the
// writing, so the umask cannot narrow it.
void WriteFile(const fs::path& p, const std::string& data, mode_t mode = 0) {
  testing::WriteText(p, data);
  if (mode) ::chmod(p.c_str(), mode);
}

// Every entry of a folder, hidden ones included: its bytes (or "<folder>") and permission bits.
std::map<std::string, std::pair<std::string, unsigned>> Snapshot(const fs::path& folder) {
  // Keyed by name, so two snapshots compare equal whatever order the directory is read in.
  std::map<std::string, std::pair<std::string, unsigned>> entries;
  for (const auto& e : fs::directory_iterator(folder)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky.
    entries[e.path().filename().string()] = {e.is_directory() ? "<folder>" : ReadText(e.path()),
                                             static_cast<unsigned>(st.st_mode & 07777)};
  }
  return entries;
}

// A SCORE EPS file from the stand-in fixture, with its own title and smallest x.
std::string Eps(const std::string& title, int x = -150, const std::string& line_end = "\r\n") {
  std::string data = RepairFixture("standin.eps");
  // Both texts must be in the fixture: find would otherwise give npos and replace would throw. The
  // lengths 10 and 12 are those of the texts searched for, so a shorter or longer title just
  // shifts the rest.
  data.replace(data.find("SONATA.PAG"), 10, title);
  data.replace(data.find("-150 36000 m"), 12, std::to_string(x) + " 36000 m");
  if (line_end != "\r\n") {
    std::string out;
    for (char c : data)
      if (c != '\r') out += c;
    // Stepping by the size of the new line end passes over what was just put in; an LF inside it
    // would otherwise be found again without end.
    for (size_t p = 0; (p = out.find('\n', p)) != std::string::npos; p += line_end.size())
      out.replace(p, 1, line_end);
    data = out;
  }
  return data;
}

struct Case {
  const char* name;
  RepairSwitches switches;
  bool in_place = false;  // the files are in WorkFolder (after a conversion)
  // Fills the folder the pass reads: WorkFolder when in_place is set, the job folder otherwise.
  std::function<void(const fs::path& files)> make;
  std::function<ModalResult(std::vector<FontSubstituteRow>&)> font_answer;
  int stop_at = -1;
};

// What one way of running the pass gave.
struct Result {
  RepairOutcome outcome;
  std::map<std::string, std::pair<std::string, unsigned>> delivered, job;
  std::vector<std::string> arrived;  // in order
  std::vector<std::string> events;
  std::vector<std::string> messages;
  std::vector<std::pair<std::string, std::string>> repair_files;
  std::map<std::string, std::string> substitutions;
};

class RepairDeliveryTest : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so the process no longer has its current folder inside
  // the temporary tree when tmp_ goes. The error_code overload keeps a failure from throwing here.
  void TearDown() override {
    std::error_code ec;
    fs::current_path("/", ec);
  }

  // Runs the case in a folder of its own: straight into the delivery folder, or (jobs_or_copy < 0)
  // into WorkFolder and then copied from there.
  Result Run(const Case& c, int jobs) {
    const bool copy = jobs < 0;
    // Each case and each way of running gets its own folder, such as "-copy", "-1" or "-8" after
    // the case's name, so names must be unique within a test. A slash in a name would nest the
    // folder, and the closing loop of the stop test, which looks one level below root_, would pass
    // over it.
    const fs::path dir = root_ / (std::string(c.name) + (copy ? "-copy" : "-" + std::to_string(jobs)));
    const fs::path job = dir / "job", work = dir / "~L1", out = dir / "out";
    for (const auto& p : {job, work, out}) fs::create_directories(p);
    // Planted before the pass: some cases bring titles or names that differ from this one only in
    // letter case, and it is the single entry the stop test expects to find at the end.
    WriteFile(out / "piece2.eps", "the user's own piece2");
    c.make(c.in_place ? work : job);
    // Taken after make, so that files placed in WorkFolder by an in_place case belong to the
    // expected state.
    const auto work_before = Snapshot(work);

    testing::RecordingRepairProgress host;
    host.switches = c.switches;
    host.separator = ',';
    host.work_folder = work;
    host.stop_at = c.stop_at;
    ScriptedModal modal;
    if (c.font_answer) modal.font_answers.push_back(c.font_answer);
    FontSubstitutions subs;
    subs.Add("AdobeGaramondPro-SemiboldIta", "AdobeGaramondPro-SemiboldItalic");
    RepairFileList files;
    Result r;
    // Both ways report arrivals through this one function, which makes their order comparable. It
    // holds r by reference.
    auto record = [&](const fs::path& p) { r.arrived.push_back(p.filename().string()); };
    DeliveryStage stage(out);
    // Holds a pointer to stage and references to stage and record, so those must outlive the pass.
    // In the copy way it is built but not handed over.
    RepairDelivery delivery{out, &stage, [&](std::vector<Delivery> d) { return DeliverAll(d, stage, record); }};
    RepairPassArgs args =
        host.Args(c.in_place ? work : job, work, copy ? nullptr : &delivery, static_cast<unsigned>(copy ? 1 : jobs));
    args.stop = &host.stop;
    r.outcome = RunRepairPass(args, host, modal, subs, files);
    // The copy follows only a pass that succeeded; after a stop or failure the delivery folder
    // stays as it was. The outcome is then set to kDelivered, since that is what the direct way
    // returns and the two are compared.
    if (copy && r.outcome == RepairOutcome::kRepaired) {
      std::vector<Delivery> d;
      for (const auto& name : ListFolder(work, kEpsMask)) d.push_back({work / name, name});
      DeliveryStage copy_stage(out);
      EXPECT_EQ(DeliverAll(d, copy_stage, record), DeliveryEnd::kDelivered);
      r.outcome = RepairOutcome::kDelivered;
    } else if (!copy) {
      if (r.outcome == RepairOutcome::kDelivered) EXPECT_EQ(delivery.end, DeliveryEnd::kDelivered);
      // The files of WorkFolder are read where they are and never written.
      if (fs::exists(work)) EXPECT_EQ(Snapshot(work), work_before);
    }
    r.delivered = Snapshot(out);
    r.job = Snapshot(job);
    r.events = host.events;
    r.messages = modal.Texts();
    for (const auto& f : files) r.repair_files.emplace_back(f.name, f.value);
    // Collected in a map, so the order of the substitutions is not compared, while repair_files
    // above keeps its order.
    for (const auto& e : subs.entries()) r.substitutions[e.name] = e.value;
    return r;
  }

  void ExpectSameEveryWay(const Case& c) {
    SCOPED_TRACE(c.name);
    // The copy way is run once and serves as the reference for all three thread counts.
    const Result ref = Run(c, -1);
    for (int jobs : {1, 2, 8}) {
      SCOPED_TRACE("jobs " + std::to_string(jobs));
      const Result r = Run(c, jobs);
      EXPECT_EQ(r.outcome, ref.outcome);
      EXPECT_EQ(r.delivered, ref.delivered);
      EXPECT_EQ(r.arrived, ref.arrived);
      EXPECT_EQ(r.job, ref.job);
      EXPECT_EQ(r.events, ref.events);
      EXPECT_EQ(r.messages, ref.messages);
      EXPECT_EQ(r.repair_files, ref.repair_files);
      EXPECT_EQ(r.substitutions, ref.substitutions);
    }
  }

  // Must stay declared before root_, which is initialised from it.
  testing::TempFolder tmp_{"repair_delivery_test"};
  fs::path root_ = tmp_.root;
};

constexpr RepairSwitches kAll = RepairSwitches::All();
constexpr RepairSwitches kNamingOnly{.naming = true};

TEST_F(RepairDeliveryTest, DeliveredFilesAreThoseOfWorkFolder) {
  const std::vector<Case> cases = {
      {"all switches, names taken and made way", kAll, false,
       [](const fs::path& d) {
         WriteFile(d / "TEST0001.EPS", Eps("SONATA.PAG"));
         WriteFile(d / "TEST0002.EPS", Eps("SONATA.PAG", -2000));          // pushes the first aside
         WriteFile(d / "TEST0003.EPS", Eps("SONATA.PAG", -30), 0640);      // both names taken: overwrites
         WriteFile(d / "TEST0004.EPS", Eps(".PAG"));                        // keeps its own name
         WriteFile(d / "TEST0005.EPS", Eps("PIECE2.PAG", -10, "\n"));      // LF line ends, rewritten
         WriteFile(d / "notes.eps", "%!PS-Adobe-2.0 EPSF-2.0\r\n%%Creator: someone else\r\n");
       }},
      {"naming only: renamed, not rewritten", kNamingOnly, false,
       [](const fs::path& d) {
         // The modes come out as 0610, 0620 and 0630 and the x values as -1, -2 and -3, so each
         // file can be told from the others by bits and bytes after its renaming.
         for (int i = 1; i <= 3; ++i)
           WriteFile(d / ("TEST000" + std::to_string(i) + ".EPS"), Eps("SONATA.PAG", -i, "\n"), 0600 + i * 010);
         WriteFile(d / "TEST0004.EPS", Eps("Piece2.PAG"));
       }},
      {"temporary names shared by two files, rewritten", kAll, false,
       [](const fs::path& d) {
         // These names differ only in the case of the last letter, so the case needs a file system
         // that tells them apart.
         WriteFile(d / "A.EPS", Eps("ONE.PAG"));
         WriteFile(d / "A.EPs", Eps("TWO.PAG"));
       }},
      {"temporary names shared by two files, renamed", kNamingOnly, false,
       [](const fs::path& d) {
         WriteFile(d / "A.EPS", Eps("ONE.PAG"));
         WriteFile(d / "A.EPs", Eps("TWO.PAG"));
       }},
      {"without naming", {.bounding_box = true, .ledger_format = true}, false,
       [](const fs::path& d) {
         WriteFile(d / "TEST0001.EPS", Eps("SONATA.PAG"));
         WriteFile(d / "Piece2.eps", Eps("X.PAG"));
       }},
      {"in WorkFolder with SCORLAS's other files", kAll, true,
       [](const fs::path& d) {
         WriteFile(d / "TEST0001.EPS", Eps("SONATA.PAG"));
         WriteFile(d / "TEST0002.EPS", Eps("OTHER.PAG"));
         WriteFile(d / "sonata.eps", "not SCORE's: made way for", 0604);
         WriteFile(d / "TEST0002.EP~", "in the way of a temporary name");
         WriteFile(d / "A.MUS", "a SCORE file");
         WriteFile(d / "i", "list");
         fs::create_directory(d / "folder.eps");
       }},
      {"in WorkFolder, only renamed", kNamingOnly, true,
       [](const fs::path& d) {
         WriteFile(d / "TEST0001.EPS", Eps("SONATA.PAG"));
         WriteFile(d / "sonata.eps", "not SCORE's");
         WriteFile(d / "~SONATA.eps", "not SCORE's either");
       }},
      {"font dialog accepted", {.naming = true, .fonts = true}, false,
       [](const fs::path& d) {
         WriteFile(d / "FONTS.EPS", RepairFixture("fonts.eps"));
         WriteFile(d / "TEST0001.EPS", Eps("SONATA.PAG"));
       },
       [](std::vector<FontSubstituteRow>& rows) {
         // Only empty rows are filled, with the font's name plus "ion"; a substitute already
         // offered is kept.
         for (auto& row : rows)
           if (row.substitute.empty()) row.substitute = row.font + "ion";
         return ModalResult::Ok;
       }},
      {"font dialog cancelled: only renamed", {.naming = true, .fonts = true}, false,
       [](const fs::path& d) { WriteFile(d / "FONTS.EPS", RepairFixture("fonts.eps")); }},
  };
  for (const Case& c : cases) ExpectSameEveryWay(c);
}

TEST_F(RepairDeliveryTest, StopsAndFailuresLeaveNothingInTheDeliveryFolder) {
  auto many = [](const fs::path& d) {
    for (int i = 1; i <= 12; ++i) {
      char name[16];
      // Zero padding makes name order the same as number order, from T0001.EPS to T0012.EPS.
      std::snprintf(name, sizeof name, "T%04d.EPS", i);
      WriteFile(d / name, Eps("P" + std::to_string(i) + ".PAG", -i));
    }
  };
  // The stop points below are 3, 17, 31 and 24, sums built on the twelve files of many; changing
  // its loop bound means changing them too.
  const std::vector<Case> cases = {
      {"a bad number in a later file", kAll, false,
       [&](const fs::path& d) {
         many(d);
         std::string bad = Eps("BAD.PAG");
         // The second character becomes a letter O, which spoils the number but keeps the length
         // of 12. The file replaces the ninth of the twelve, so good files come before and after
         // it.
         bad.replace(bad.find("3000 36000 l"), 12, "3O00 36000 l");
         WriteFile(d / "T0009.EPS", bad);
       }},
      {"a folder in the way of a file of WorkFolder", kAll, true,
       [&](const fs::path& d) {
         many(d);
         // Both folders have something in them, so neither a rename over them nor a plain remove
         // can clear the name.
         fs::create_directories(d / "p4.eps" / "x");
         fs::create_directories(d / "~P4.eps" / "x");
       }},
      {"stopped while collecting", kAll, false, many, nullptr, 3},
      {"stopped while scanning", kAll, false, many, nullptr, 12 + 5},
      {"stopped while repairing", kAll, false, many, nullptr, 12 + 12 + 1 + 6},
      {"stopped before the repairs", kAll, false, many, nullptr, 12 + 12},
  };
  for (const Case& c : cases) ExpectSameEveryWay(c);
  // Each of them left the user's folder as it was.
  for (const auto& e : fs::directory_iterator(root_)) {
    if (!fs::exists(e.path() / "out")) continue;
    // The one entry is the planted piece2.eps. Snapshot lists hidden entries too, so a leftover
    // temporary file would raise the count; the loop covers the copy runs as well as the direct
    // ones.
    EXPECT_EQ(Snapshot(e.path() / "out").size(), 1u) << e.path();
  }
}

}  // namespace
}  // namespace tarmek
