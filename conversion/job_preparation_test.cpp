// Job preparation with real folders in a private temporary folder.

#include "conversion/job_preparation.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "conversion/run_test_support.h"

namespace tarmek {
namespace {

namespace fs = std::filesystem;
using testing::EventLog;
using testing::Mode;
using testing::PrivateTemp;
using testing::RecordingHost;
using testing::ScopedEnv;
using testing::WriteScoreFile;
using testing::WriteText;

// Each kind of occupant gets one number: a file, a dangling link, a link to a folder and a real
// folder. The dangling ~L2 matters most, since an existence check that follows links would report
// that name as free. With ~L1 to ~L4 taken, the fifth try succeeds.
TEST(WorkFolder, TakenNamesOfAnyKindMoveOnToTheNextNumber) {
  PrivateTemp tmp;
  WriteText(tmp.temp / "~L1", "a file");
  fs::create_symlink(tmp.root / "nowhere", tmp.temp / "~L2");  // dangling link
  fs::create_directory_symlink(tmp.root, tmp.temp / "~L3");
  fs::create_directory(tmp.temp / "~L4");
  auto work = MakeWorkFolder(tmp.temp);
  ASSERT_TRUE(work);
  EXPECT_EQ(work->path, tmp.temp / "~L5");
  // The status is taken without following links, so a link to a folder standing at ~L5 would not
  // pass as the folder the run made.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(work->path)));
  EXPECT_EQ(Mode(work->path), 0700u);
  EXPECT_TRUE(work->lock.held());
  // A missing parent folder is a different failure from a taken name: no higher number could
  // succeed, so the search has to end with nothing instead of counting on.
  EXPECT_FALSE(MakeWorkFolder(tmp.root / "missing"));
}

TEST(WorkFolder, TemporaryFolderFromEnvironmentTrimmed) {
  PrivateTemp tmp;
  ScopedEnv tmpdir("TMPDIR", ("  " + tmp.temp.string() + "\t").c_str());
  EXPECT_EQ(TemporaryFolder(), tmp.temp.string());
  // An empty value and a blank one part ways here. The empty one counts as unset and gives /tmp,
  // while the two spaces count as set, are trimmed to nothing and give an empty result, with no
  // fallback.
  tmpdir.Set("");
  EXPECT_EQ(TemporaryFolder(), "/tmp");
  tmpdir.Set("  ");
  EXPECT_EQ(TemporaryFolder(), "");
}

// A relative TMPDIR is taken against the folder current at start, once: later changes of the current
// folder (every run makes JobFolder current) no longer move it.
TEST(WorkFolder, RelativeTemporaryFolderIsAnchoredAtStart) {
  PrivateTemp tmp;
  fs::path start = tmp.MakeFolder("start");
  ASSERT_TRUE(MakeCurrentFolder(start));
  // The blanks around the value must be gone before it is joined to the start folder, or they
  // would end up inside the path. The folder rel/tmp is not created here, so anchoring may not
  // depend on its existence.
  ScopedEnv tmpdir("TMPDIR", " rel/tmp ");
  AnchorTemporaryFolder();
  EXPECT_EQ(TemporaryFolder(), (start / "rel" / "tmp").string());
  // With another folder current, the second call finds a path that is already absolute and must
  // leave it alone. Had the first call not stored its result in TMPDIR, the value would now
  // resolve under tmp.root.
  ASSERT_TRUE(MakeCurrentFolder(tmp.root));
  AnchorTemporaryFolder();
  EXPECT_EQ(TemporaryFolder(), (start / "rel" / "tmp").string());
  // An absolute value and an empty one need no anchoring. The variable itself is compared, not
  // TemporaryFolder(), because an empty value turned into the start folder or into /tmp would
  // change what is set.
  for (const char* unchanged : {"/var/tmp", ""}) {
    tmpdir.Set(unchanged);
    AnchorTemporaryFolder();
    EXPECT_STREQ(std::getenv("TMPDIR"), unchanged);
  }
}

TEST(WorkFolder, RemovalNeverFollowsLinksOut) {
  PrivateTemp tmp;
  fs::path job = tmp.MakeFolder("job");
  fs::path outside = tmp.MakeFolder("outside");
  WriteText(outside / "keep.txt", "keep");
  // Only the path is kept. The temporary that MakeWorkFolder returns dies at the end of this
  // statement and its lock with it, so the removal below works on a folder that nobody holds.
  fs::path work = MakeWorkFolder(tmp.temp)->path;
  WriteText(work / "TEST0001.EPS", "eps");
  WriteText(work / ".hidden", "h");
  // This file becomes read-only below. On POSIX systems deleting an entry needs write permission
  // on the folder, not on the file, so it must not stop the removal.
  WriteScoreFile(work / "RO.MUS");
  ::chmod((work / "RO.MUS").c_str(), 0444);
  // One link leads to a file and one to a folder outside. Removal has to delete the links as
  // entries; following the second would empty the user's folder, which the check of keep.txt would
  // show.
  fs::create_symlink(outside / "keep.txt", work / "file-link");
  fs::create_directory_symlink(outside, work / "dir-link");
  // Removal starts while the work folder is itself the current folder, as it is after staging, so
  // it must also move the program back to the job folder.
  ASSERT_TRUE(MakeCurrentFolder(work));

  RemoveWorkFolder(work, job);
  EXPECT_FALSE(fs::exists(fs::symlink_status(work)));
  EXPECT_EQ(testing::ReadText(outside / "keep.txt"), "keep");
  EXPECT_EQ(fs::current_path(), job);
  RemoveWorkFolder({}, job);  // harmless
}

TEST(WorkFolder, AFolderInsideKeepsTheWorkFolder) {
  PrivateTemp tmp;
  fs::path work = MakeWorkFolder(tmp.temp)->path;
  // Entries are deleted one by one and not recursively, so "sub", which is not empty, cannot be
  // deleted. The work folder then stays as well, without any error being reported.
  fs::create_directories(work / "sub" / "deeper");
  RemoveWorkFolder(work, tmp.root);
  EXPECT_TRUE(fs::exists(work / "sub"));
  // The folder left behind still occupies ~L1, so the next run simply moves on to ~L2.
  EXPECT_EQ(MakeWorkFolder(tmp.temp)->path, tmp.temp / "~L2");
}

// Without a selection the order is all *.mus files, then all *.pag files, each group sorted
// without regard to case: a plain byte order would put Zeta.MUS before alpha.mus. The hidden file,
// the folder, the file with foreign content and notes.txt are left out.
TEST(ScoreFiles, SelectionAsItStandsElseRecognisedFilesInSearchOrder) {
  PrivateTemp tmp;
  fs::path job = tmp.MakeFolder("job");
  WriteScoreFile(job / "b.pag");
  WriteScoreFile(job / "Zeta.MUS");
  WriteScoreFile(job / "alpha.mus");
  WriteScoreFile(job / "A.PAG");
  WriteScoreFile(job / ".hidden.mus");
  WriteText(job / "other.MUS", "not a SCORE file at all");
  fs::create_directory(job / "folder.mus");
  WriteScoreFile(job / "notes.txt");

  EXPECT_EQ(TakeScoreFiles(job, {}),
            (std::vector<std::string>{"alpha.mus", "Zeta.MUS", "A.PAG", "b.pag"}));
  // A selection skips both the content check and the sorting: other.MUS was refused by the search
  // above but is taken here, and the given order is kept.
  EXPECT_EQ(TakeScoreFiles(job, {"other.MUS", "b.pag"}),
            (std::vector<std::string>{"other.MUS", "b.pag"}));
  EXPECT_TRUE(TakeScoreFiles(tmp.MakeFolder("empty"), {}).empty());
}

TEST(Copy, KeepsModeBitsAndNeverWritesThroughALink) {
  PrivateTemp tmp;
  WriteScoreFile(tmp.root / "ro.mus");
  ::chmod((tmp.root / "ro.mus").c_str(), 0444);
  WriteText(tmp.root / "prog", "#!/bin/sh\n");
  ::chmod((tmp.root / "prog").c_str(), 0755);
  ASSERT_TRUE(CopyFileKeepingMode(tmp.root / "ro.mus", tmp.temp / "ro.mus"));
  EXPECT_EQ(Mode(tmp.temp / "ro.mus"), 0444u);
  ASSERT_TRUE(CopyFileKeepingMode(tmp.root / "prog", tmp.temp / "prog"));
  EXPECT_EQ(Mode(tmp.temp / "prog"), 0755u);
  // The second copy meets the file left by the first one and must replace it, not fail because the
  // name exists.
  ASSERT_TRUE(CopyFileKeepingMode(tmp.root / "prog", tmp.temp / "prog"));  // overwrites

  WriteText(tmp.root / "victim", "victim");
  fs::create_symlink(tmp.root / "victim", tmp.temp / "link");
  // A link at the target makes the copy fail, and the file it points to keeps its content.
  // Replacing is meant for files only.
  EXPECT_FALSE(CopyFileKeepingMode(tmp.root / "prog", tmp.temp / "link"));
  EXPECT_EQ(testing::ReadText(tmp.root / "victim"), "victim");
  EXPECT_FALSE(CopyFileKeepingMode(tmp.root / "missing", tmp.temp / "x"));
}

TEST(Preferences, EpsFolderFirstThenBesideScorlas) {
  PrivateTemp tmp;
  fs::path eps = tmp.MakeFolder("eps");
  fs::path score = tmp.MakeFolder("score");
  fs::create_directories(score / "lib");
  const auto g3 = *StagingFor(3);
  const auto g4 = *StagingFor(4);
  EXPECT_FALSE(StagingFor(0));
  // Neither folder holds a preferences file yet. The files are then added from the lowest priority
  // to the highest, so each later result shows the new file winning over the earlier one.
  EXPECT_FALSE(FindPreferencesFile(g3, 3, eps, score / "SCORLAS.EXE"));
  WriteText(score / "pref.scr", "beside");
  EXPECT_EQ(*FindPreferencesFile(g3, 3, eps, score / "SCORLAS.EXE"), score / "pref.scr");
  WriteText(eps / "pref.scr", "eps");
  EXPECT_EQ(*FindPreferencesFile(g3, 3, eps, score / "SCORLAS.EXE"), eps / "pref.scr");
  // Generation 4 does not look beside the program. A pref-4.scr placed there is ignored until one
  // exists in "lib".
  WriteText(score / "pref-4.scr", "not in lib");
  EXPECT_FALSE(FindPreferencesFile(g4, 4, "", score / "SCORLAS4.EXE"));
  WriteText(score / "lib" / "pref-4.scr", "lib");
  EXPECT_EQ(*FindPreferencesFile(g4, 4, "", score / "SCORLAS4.EXE"), score / "lib" / "pref-4.scr");
}

// The preferences file and "lib" are found in any letter case: the exact spelling wins, else the first
// of the folder's sorted order.
TEST(Preferences, FoundInAnyLetterCase) {
  // `present` lists the files to create, and `found` is the name expected back; an empty `found`
  // means that nothing may match.
  struct Case {
    std::vector<std::string> present;
    std::string found;
  };
  // The rows run from a single spelling to competing ones. In the fifth neither name is the exact
  // pref.scr, so sorting decides: "PREF.SCR" comes before "Pref.Scr" because upper-case R (0x52)
  // sorts before lower-case r (0x72). The last row shows that the whole name must match, not a
  // part of it.
  const std::vector<Case> cases = {
      {{"PREF.SCR"}, "PREF.SCR"},
      {{"Pref.Scr"}, "Pref.Scr"},
      {{"PREF.SCR", "pref.scr"}, "pref.scr"},
      {{"Pref.Scr", "pref.scr"}, "pref.scr"},
      {{"Pref.Scr", "PREF.SCR"}, "PREF.SCR"},
      {{"pref.scr.bak", "apref.scr"}, ""},
  };
  for (const Case& c : cases) {
    // Each row gets a folder of its own, as files left from an earlier row would compete with the
    // names under test.
    PrivateTemp tmp;
    fs::path score = tmp.MakeFolder("score");
    for (const auto& name : c.present) WriteText(score / name, name);
    auto found = FindPreferencesFile(*StagingFor(3), 3, "", score / "SCORLAS.EXE");
    SCOPED_TRACE(c.present.front() + (c.present.size() > 1 ? " + " + c.present.back() : ""));
    if (c.found.empty()) {
      EXPECT_FALSE(found);
    } else {
      ASSERT_TRUE(found);
      // The name is returned as it is spelled on disk, not as it was looked for; on a
      // case-sensitive file system only that spelling opens the file.
      EXPECT_EQ(found->filename().string(), c.found);
    }
  }
  // Generation 4: a "LIB" folder (a file named "lib" does not count) and PREF-4.SCR in it; the EPS
  // folder's Pref-4.Scr first.
  PrivateTemp tmp;
  fs::path score4 = tmp.MakeFolder("Score4");
  fs::path eps = tmp.MakeFolder("eps");
  // This file has the exact spelling "lib", which would normally win over "LIB". Since it is no
  // folder, the search must pass it over and go on to the other spelling.
  WriteText(score4 / "lib", "a file, not the folder");
  fs::create_directories(score4 / "LIB");
  WriteText(score4 / "LIB" / "PREF-4.SCR", "lib prefs");
  EXPECT_EQ(*FindPreferencesFile(*StagingFor(4), 4, eps, score4 / "SCORLAS4.EXE"), score4 / "LIB" / "PREF-4.SCR");
  WriteText(eps / "Pref-4.Scr", "eps prefs");
  EXPECT_EQ(*FindPreferencesFile(*StagingFor(4), 4, eps, score4 / "SCORLAS4.EXE"), eps / "Pref-4.Scr");
}

// The preparation steps in order, with the main window and the messages they leave.
struct PreparationFixture : ::testing::Test {
  PrivateTemp tmp;
  EventLog log;
  ScriptedModal modal;
  // The host keeps recording into `log`, so `log` has to be declared before it: members are
  // constructed in the order of their declaration.
  RecordingHost host{log};
  RunRequest request;
  ProgramState state;
  fs::path job, score;

  PreparationFixture() {
    // Messages go into the same log as the host's events, so one list shows their order relative
    // to each other, for example whether the window was idle again before a message appeared.
    testing::LogMessages(modal, log);
    job = tmp.MakeFolder("job");
    score = tmp.MakeFolder("score");
    request.job_folder = job;
    WriteScoreFile(job / "A.MUS");
    WriteScoreFile(job / "B.PAG");
    WriteText(score / "SCORLAS.EXE", "#!/bin/sh\n");
    ::chmod((score / "SCORLAS.EXE").c_str(), 0755);
    WriteText(score / "pref.scr", "prefs");
    state.scorlas_path = (score / "SCORLAS.EXE").string();
    state.scorlas_version = 3;
    // The EPS folder is the job folder, which holds no preferences file, so by default the one
    // beside SCORLAS is staged.
    state.eps_folder = job.string();
  }
  // Staging needs the work folder that BeginRun makes, so it is only reached on kContinue; any
  // other end is handed back unchanged.
  StageEnd Prepare(RunContext& run) {
    StageEnd e = BeginRun(run);
    return e == StageEnd::kContinue ? StageScorlasJob(run) : e;
  }
};

TEST_F(PreparationFixture, StagesFilesProgramAndPreferences) {
  RunContext run{request, state, modal, host};
  ASSERT_EQ(Prepare(run), StageEnd::kContinue);
  EXPECT_EQ(run.work_folder, tmp.temp / "~L1");
  EXPECT_EQ(run.score_files, (std::vector<std::string>{"A.MUS", "B.PAG"}));
  EXPECT_EQ(run.staged_program, run.work_folder / "scorlas.exe");
  EXPECT_EQ(Mode(run.staged_program), 0755u);
  EXPECT_EQ(testing::ReadText(run.work_folder / "pref.scr"), "prefs");
  EXPECT_TRUE(fs::exists(run.work_folder / "A.MUS"));
  EXPECT_EQ(fs::current_path(), run.work_folder);
  // No "idle" follows: after a successful preparation the window stays busy for the stages to
  // come.
  EXPECT_EQ(log.events, std::vector<std::string>{"busy"});
}

// An upper-case PREF.SCR beside SCORLAS is staged under the name the run stages it under.
TEST_F(PreparationFixture, UpperCasePreferencesStagedUnderTheStagedName) {
  fs::remove(score / "pref.scr");
  WriteText(score / "PREF.SCR", "upper-case prefs");
  RunContext run{request, state, modal, host};
  ASSERT_EQ(Prepare(run), StageEnd::kContinue);
  EXPECT_EQ(testing::ReadText(run.work_folder / "pref.scr"), "upper-case prefs");
  // The copy exists under the lower-case name only; the spelling of the source must not reach the
  // work folder.
  EXPECT_FALSE(fs::exists(run.work_folder / "PREF.SCR"));
  EXPECT_EQ(log.events, std::vector<std::string>{"busy"});
}

TEST_F(PreparationFixture, NoWorkShowsOptionsDialogAndNeverBusy) {
  request.options = testing::WithoutRepairs(request.options);
  request.mask = kEpsMask;
  RunContext run{request, state, modal, host};
  EXPECT_EQ(BeginRun(run), StageEnd::kRunEnded);
  // The missing "busy" event and the empty temporary folder below show that the check for work
  // comes before the busy state and before any folder is made, so this end has nothing to undo.
  EXPECT_EQ(log.events, std::vector<std::string>{"msg:No actual parameters"});
  EXPECT_EQ(modal.options_dialog_shown, 1);
  EXPECT_TRUE(tmp.TempEntries().empty());
  // With the SCORE filter the same switches start a conversion.
  request.mask = kScoreMask;
  RunContext run2{request, state, modal, host};
  EXPECT_EQ(Prepare(run2), StageEnd::kContinue);
}

TEST_F(PreparationFixture, EarlyEndsAndWhatTheyLeave) {
  // `arrange` spoils one thing in an otherwise valid setup, and `events` is the complete log
  // expected afterwards, in order. `kind` is compared with the first message only, so it has no
  // effect in a case that shows none.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    StageEnd end;
    std::vector<std::string> events;
    MessageKind kind;
  };
  const std::string cannot = "msg:Cannot perform file operation";
  ScopedEnv tmpdir("TMPDIR", tmp.temp.c_str());
  // The order of "idle" and the message differs on purpose between cases: an unrecognised SCORLAS
  // is reported while the window is still busy, most other failures after it is idle. The lambdas
  // capture by reference, so they act on the files and state rebuilt just before each one runs.
  const std::vector<Case> cases = {
      {"blank temporary folder", [&] { tmpdir.Set(" "); }, StageEnd::kRunEnded,
       {"busy", "idle", cannot}, MessageKind::Warning},
      {"temporary folder missing", [&] { tmpdir.Set((tmp.root / "gone").c_str()); },
       StageEnd::kRunEnded, {"busy", "idle", cannot}, MessageKind::Warning},
      {"no SCORE file", [&] {
         WriteText(job / "A.MUS", "another program's file");
         WriteText(job / "B.PAG", "x");
       }, StageEnd::kRunEnded,
       {"busy", "idle"}, MessageKind::Plain},
      {"selected file removed before the copy", [&] { request.selected = {"A.MUS", "GONE.MUS"}; },
       StageEnd::kRunEnded, {"busy", "idle", cannot + "\nCannot copy GONE.MUS into ~L1: No such file or directory"},
       MessageKind::Warning},
      {"selected FIFO", [&] {
         // Opening a FIFO for reading normally waits for a writer, so copying one like a file
         // could hang the run. The expected message names its kind instead.
         ASSERT_EQ(::mkfifo((job / "PIPE.MUS").c_str(), 0600), 0);
         request.selected = {"PIPE.MUS"};
       },
       StageEnd::kRunEnded,
       {"busy", "idle", cannot + "\nCannot copy PIPE.MUS into ~L1: a FIFO (named pipe), not a regular file"},
       MessageKind::Warning},
      {"selected name leading out of the folder", [&] { request.selected = {"../score/pref.scr"}; },
       StageEnd::kRunEnded, {"busy", "idle", cannot}, MessageKind::Warning},
      // A line break in a name would add a line of its own to SCORLAS's list file: the file is left out,
      // here the only one.
      {"the only SCORE file's name holding a line break",
       [&] {
         WriteText(job / "A.MUS", "another program's file");
         WriteText(job / "B.PAG", "x");
         WriteScoreFile(job / "C\nD.MUS");
       },
       StageEnd::kRunEnded, {"busy", "msg:" + LeftOutMessage("C\nD.MUS"), "idle"}, MessageKind::Warning},
      {"SCORLAS not recognised", [&] { state.scorlas_version = 0; }, StageEnd::kRunEnded,
       {"busy", cannot, "idle"}, MessageKind::Error},
      {"SCORLAS missing", [&] { fs::remove(score / "SCORLAS.EXE"); }, StageEnd::kProgramEnds,
       {"busy", "idle", "msg:Cannot copy SCORLAS.EXE to TEMP folder", "close"}, MessageKind::Plain},
      {"generation 4 preferences missing",
       [&] {
         // Program and version are switched together while pref.scr stays in place, which shows
         // that generation 4 does not accept the generation 3 file.
         state.scorlas_version = 4;
         fs::rename(score / "SCORLAS.EXE", score / "SCORLAS4.EXE");
         state.scorlas_path = (score / "SCORLAS4.EXE").string();
       },
       StageEnd::kRunEnded,
       {"busy", "idle",
        "msg:Cannot find required file PREF-4.SCR: not in the EPS folder " + job.string() +
            ", nor in the SCORLAS folder's lib folder " + (score / "lib").string()},
       MessageKind::Error},
      // The run ends, not the program: the file can be put in place and the run started again.
      {"preferences missing", [&] { fs::remove(score / "pref.scr"); }, StageEnd::kRunEnded,
       {"busy", "idle",
        "msg:Cannot find required file PREF.SCR: not in the EPS folder " + job.string() +
            ", nor in the SCORLAS folder " + score.string()},
       MessageKind::Error},
      {"preferences unreadable (a folder)",
       [&] {
         // A folder of that name is still found by the search and fails only when copied, hence a
         // message different from the one for a missing file.
         fs::remove(score / "pref.scr");
         fs::create_directory(score / "pref.scr");
       },
       StageEnd::kRunEnded, {"busy", "idle", "msg:Cannot copy PREF.SCR to TEMP folder"}, MessageKind::Error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.events.clear();
    modal.messages.clear();
    // Fresh job and SCORLAS for each case.
    fs::remove_all(job);
    fs::create_directories(job);
    WriteScoreFile(job / "A.MUS");
    WriteScoreFile(job / "B.PAG");
    fs::remove_all(score);
    fs::create_directories(score);
    WriteText(score / "SCORLAS.EXE", "#!/bin/sh\n");
    WriteText(score / "pref.scr", "prefs");
    state.scorlas_path = (score / "SCORLAS.EXE").string();
    state.scorlas_version = 3;
    request.selected.clear();
    // An earlier case may have pointed TMPDIR elsewhere. It is reset before `arrange`, which may
    // change it again for this case.
    tmpdir.Set(tmp.temp.c_str());
    c.arrange();
    RunContext run{request, state, modal, host};
    EXPECT_EQ(Prepare(run), c.end);
    EXPECT_EQ(log.events, c.events);
    if (!modal.messages.empty()) {
      EXPECT_EQ(modal.messages[0].kind, c.kind);
    }
    tmpdir.Set(tmp.temp.c_str());
    // Whatever step the run ended at, its work folder must be gone, including copies already
    // staged, such as A.MUS when GONE.MUS fails after it.
    EXPECT_TRUE(tmp.TempEntries().empty());
    EXPECT_TRUE(fs::exists(job / "A.MUS"));  // the user's files are never touched
  }
}

// A sparse SCORE file is staged sparse: its holes take no room in the work folder, its data is copied
// byte for byte, and its length is kept.
TEST_F(PreparationFixture, SparseFileStagedSparse) {
  const fs::path huge = job / "HUGE.MUS";
  // The length is 10 GiB and the middle piece lies at 5 GiB, so both exceed 32 bits. Widening to
  // off_t before the shift keeps the arithmetic from overflowing an int.
  const off_t length = off_t{10} << 30;
  {
    const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Writing past the end leaves the gap unallocated where the file system supports holes. The
    // last write starts 4 bytes before `length`, which makes the file exactly that long.
    ASSERT_EQ(::pwrite(fd, "head", 4, 0), 4);
    ASSERT_EQ(::pwrite(fd, "middle", 6, off_t{5} << 30), 6);
    ASSERT_EQ(::pwrite(fd, "tail", 4, length - 4), 4);
    ::close(fd);
  }
  const fs::path copy = tmp.MakeFolder("staged") / "HUGE.MUS";
  const Status copied = CopyFileKeepingMode(huge, copy);
  ASSERT_TRUE(copied) << copied.reason();
  struct stat st {};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, length);
  // st_blocks counts units of 512 bytes. The three pieces need only a few blocks, about 12 KiB
  // with blocks of 4 KiB, so the 1 MiB limit leaves ample room yet would catch even a small part
  // of the 10 GiB being written.
  EXPECT_LT(st.st_blocks * 512, 1 << 20) << "the holes were written";
  const int fd = ::open(copy.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char head[4], middle[6], tail[4], hole[4];
  EXPECT_EQ(::pread(fd, head, 4, 0), 4);
  EXPECT_EQ(::pread(fd, middle, 6, off_t{5} << 30), 6);
  EXPECT_EQ(::pread(fd, tail, 4, length - 4), 4);
  // The offset of 1 GiB lies in the first hole, between "head" and "middle". A hole reads as zero
  // bytes, so the copy must return four of them.
  EXPECT_EQ(::pread(fd, hole, 4, off_t{1} << 30), 4);
  ::close(fd);
  EXPECT_EQ(std::string(head, 4), "head");
  EXPECT_EQ(std::string(middle, 6), "middle");
  EXPECT_EQ(std::string(tail, 4), "tail");
  EXPECT_EQ(std::string(hole, 4), std::string(4, '\0'));
}

TEST_F(PreparationFixture, ReadOnlyScoreFileCopyKeepsBitsAndIsRemovedAfterwards) {
  ::chmod((job / "A.MUS").c_str(), 0444);
  request.selected = {"A.MUS"};
  RunContext run{request, state, modal, host};
  ASSERT_EQ(Prepare(run), StageEnd::kContinue);
  EXPECT_EQ(Mode(run.work_folder / "A.MUS"), 0444u);
  // The copy is read-only and `run` still holds its lock on the folder; neither may keep the
  // removal from succeeding.
  RemoveWorkFolder(run.work_folder, job);
  EXPECT_TRUE(tmp.TempEntries().empty());
  EXPECT_EQ(Mode(job / "A.MUS"), 0444u);
}

TEST_F(PreparationFixture, PreferencesInEpsFolderPreferredAndGeneration4Staging) {
  fs::path eps = tmp.MakeFolder("eps");
  WriteText(eps / "pref.scr", "from eps");
  state.eps_folder = eps.string();
  RunContext run{request, state, modal, host};
  ASSERT_EQ(Prepare(run), StageEnd::kContinue);
  EXPECT_EQ(testing::ReadText(run.work_folder / "pref.scr"), "from eps");
  // This clears the first run's folder and makes the job folder current again before the second
  // run starts, while `run` itself is still in scope.
  RemoveWorkFolder(run.work_folder, job);

  fs::rename(score / "SCORLAS.EXE", score / "SCORLAS4.EXE");
  fs::create_directories(score / "lib");
  WriteText(score / "lib" / "pref-4.scr", "lib prefs");
  state.scorlas_path = (score / "SCORLAS4.EXE").string();
  // The EPS folder still holds only pref.scr, which does not count for generation 4, so the search
  // goes on to "lib".
  state.scorlas_version = 4;
  RunContext run4{request, state, modal, host};
  ASSERT_EQ(Prepare(run4), StageEnd::kContinue);
  EXPECT_EQ(run4.staged_program, run4.work_folder / "scorlas4.exe");
  EXPECT_EQ(Mode(run4.staged_program), 0755u);
  EXPECT_EQ(testing::ReadText(run4.work_folder / "pref-4.scr"), "lib prefs");
}

}  // namespace
}  // namespace tarmek
