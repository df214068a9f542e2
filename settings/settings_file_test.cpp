#include "settings/settings_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "workspace/file_list.h"
#include "platform/scripted_modal.h"
#include "testing/test_kit.h"

namespace fs = std::filesystem;

namespace tarmek {
namespace {

// Builds settings bytes field by field, as the format describes them.
struct Bytes {
  std::string data;
  Bytes& Text(std::string_view t) {
    Count(static_cast<uint16_t>(t.size()));
    data += t;
    return *this;
  }
  Bytes& Flag(uint8_t b) { return Byte(b); }
  Bytes& Byte(uint8_t b) {
    data.push_back(static_cast<char>(b));
    return *this;
  }
  Bytes& Count(uint16_t n) {
    data.push_back(static_cast<char>(n & 0xFF));
    data.push_back(static_cast<char>(n >> 8));
    return *this;
  }
};

// Fields 1-25 with distinct values; `paper` and `header` are the two byte fields.
Bytes Fields(uint8_t paper = 4, uint8_t header = 3, std::string_view scorlas = "C:/Score/SCORLAS.EXE") {
  Bytes b;
  b.Text(scorlas).Text("/usr/bin/gv").Flag(1).Text("/home/u/Eps").Text("/home/u/Music").Flag(1);
  b.Flag(1).Flag(0).Flag(1).Flag(0).Flag(0);            // 7-11
  b.Text("1.5").Text("0,25").Text("-3");                // 12-14
  b.Byte(paper).Flag(1).Text("600").Text("0.8");        // 15-18
  b.Flag(0).Flag(1).Flag(1).Byte(header);               // 19-22
  b.Text("2").Text("1.25").Text("Sonata \xC3\xA9t\xC3\xA9");  // 23-25
  return b;
}

Bytes WithFonts(Bytes b) {
  b.Count(2).Text("Times-Roman").Text("Times-Bold").Text("Arial").Text("Helvetica");
  return b;
}

StoredSettings Expected() {
  StoredSettings s;
  s.scorlas_path = "C:/Score/SCORLAS.EXE";
  s.ghost_view_path = "/usr/bin/gv";
  s.eps_folder_set = true;
  s.eps_folder = "/home/u/Eps";
  s.job_folder = "/home/u/Music";
  s.eps_filter = true;
  using Id = OptionId;
  s[Id::kBoundingBox].number = 1;
  s[Id::kNaming].number = 1;
  s[Id::kSize].text = "1.5";
  s[Id::kOffsets1].text = "0,25";
  s[Id::kOffsets2].text = "-3";
  s[Id::kPaper].number = 4;
  s[Id::kFreeze].number = 1;
  s[Id::kResolution].text = "600";
  s[Id::kLineWidth].text = "0.8";
  s[Id::kSetStroke].number = 1;
  s[Id::kMirror].number = 1;
  s[Id::kHeaderFooter].number = 3;
  s[Id::kFromTop].text = "2";
  s[Id::kFromBottom].text = "1.25";
  s[Id::kProject].text = "Sonata \xC3\xA9t\xC3\xA9";
  return s;
}

// What exit writes when the program holds the values it read.
std::string Rewrite(const StoredSettings& s, const FontSubstitutions& fonts) {
  ProgramState state;
  state.scorlas_path = s.scorlas_path;
  state.ghost_view_path = s.ghost_view_path;
  state.eps_folder_set = s.eps_folder_set;
  state.eps_folder = s.eps_folder;
  OptionValues options = OptionsFromStored(s, OptionValues{}).values;
  return EncodeSettings(state, s.job_folder, s.eps_filter, options, fonts);
}

class SettingsFileTest : public ::testing::Test {
 protected:
  void Put(const std::string& bytes) {
    fs::create_directories(file_.parent_path());
    std::ofstream(file_, std::ios::binary) << bytes;
  }
  std::string Get() const { return testing::ReadText(file_); }

  testing::TempFolder tmp_{"tarmek-settings"};
  fs::path dir_ = tmp_.root;
  fs::path file_ = dir_ / "cfg" / "tarmek32" / "tarmek32.dat";
};

TEST_F(SettingsFileTest, FileFromTheTableReadsAndWritesBackIdentical) {
  const std::string bytes = WithFonts(Fields()).data;
  Put(bytes);
  SettingsFile file(file_);
  StoredSettings s;
  FontSubstitutions fonts;
  ASSERT_EQ(file.Open(s, fonts), SettingsFile::OpenResult::Loaded);
  EXPECT_EQ(s, Expected());
  ASSERT_EQ(fonts.size(), 2u);
  EXPECT_EQ(fonts.entries()[0].name, "Arial");  // kept sorted
  EXPECT_EQ(fonts.entries()[0].value, "Helvetica");
  EXPECT_EQ(fonts.entries()[1].value, "Times-Bold");

  // The sorted table is written in its order, so the file comes back sorted.
  std::string sorted = Fields().Count(2).Text("Arial").Text("Helvetica").Text("Times-Roman").Text("Times-Bold").data;
  ScriptedModal modal;
  ASSERT_TRUE(file.Save(Rewrite(s, fonts), modal));
  EXPECT_TRUE(modal.messages.empty());
  EXPECT_EQ(Get(), sorted);
  EXPECT_FALSE(file.locked());

  // Flags read non-zero as on; bytes after the last pair are ignored.
  Bytes odd;
  odd.Text("").Text("").Flag(7).Text("").Text("").Flag(0xFF);
  for (int i = 0; i < 5; ++i) odd.Flag(2);
  odd.Text("").Text("").Text("").Byte(0).Flag(0).Text("").Text("").Flag(0).Flag(0).Flag(0).Byte(0);
  odd.Text("").Text("").Text("").Count(0).Text("trailing junk");
  StoredSettings o;
  FontSubstitutions f;
  ASSERT_EQ(DecodeSettings(odd.data, o, f), SettingsDecodeResult::Ok);
  EXPECT_TRUE(o.eps_folder_set && o.eps_filter && o[OptionId::kBoundingBox].number && o[OptionId::kDefaults].number);
}

TEST_F(SettingsFileTest, LongTextsAreCutTo255BytesAtACharacterBoundary) {
  const std::string long_text(300, 'x');
  StoredSettings s;
  FontSubstitutions fonts;
  ASSERT_EQ(DecodeSettings(Fields(4, 3, long_text).Count(0).data, s, fonts), SettingsDecodeResult::Ok);
  EXPECT_EQ(s.scorlas_path, std::string(255, 'x'));
  EXPECT_EQ(s.ghost_view_path, "/usr/bin/gv");  // all 300 bytes were consumed
  EXPECT_EQ(s[OptionId::kProject], Expected()[OptionId::kProject]);

  // A stored length of 65535 is read through.
  std::string huge(65535, 'y');
  ASSERT_EQ(DecodeSettings(Fields(4, 3, huge).Count(0).data, s, fonts), SettingsDecodeResult::Ok);
  EXPECT_EQ(s.scorlas_path.size(), 255u);
  EXPECT_EQ(s[OptionId::kHeaderFooter].number, 3);

  // Writing cuts a text to 255 as well; a two-byte character across the cut is left out whole. A path
  // too long is not cut (it would name another file or folder) but kept empty, and said; the other
  // fields are kept.
  ProgramState state;
  state.scorlas_path = long_text;
  state.eps_folder = "/" + std::string(255, 'e');
  state.ghost_view_path = "/usr/bin/gv";
  OptionValues options;
  options.project = std::string(254, 'p') + "\xC3\xA9" + "rest";
  std::vector<std::string> dropped;
  const std::string job = "/" + std::string(254, 'j');  // 255 bytes: kept
  std::string written = EncodeSettings(state, job, false, options, fonts, &dropped);
  StoredSettings back;
  ASSERT_EQ(DecodeSettings(written, back, fonts), SettingsDecodeResult::Ok);
  EXPECT_EQ(back.scorlas_path, "");
  EXPECT_EQ(back.eps_folder, "");
  EXPECT_EQ(back.ghost_view_path, "/usr/bin/gv");
  EXPECT_EQ(back.job_folder, job);
  EXPECT_EQ(dropped, (std::vector<std::string>{
                         "The file " + long_text + " is too long to be kept in the settings",
                         "The folder " + state.eps_folder + " is too long to be kept in the settings"}));
  EXPECT_EQ(back[OptionId::kProject].text, std::string(254, 'p'));
  EXPECT_EQ(CutText(std::string(253, 'a') + "\xE2\x82\xAC" + "z"), std::string(253, 'a'));  // three-byte
  EXPECT_EQ(CutText(std::string(252, 'a') + "\xE2\x82\xAC" + "z"), std::string(252, 'a') + "\xE2\x82\xAC");
}

TEST_F(SettingsFileTest, DuplicateFontNamesKeepTheFirstPair) {
  for (const char* second : {"Times-Roman", "TIMES-roman"}) {
    Bytes b = Fields();
    b.Count(3).Text("Times-Roman").Text("First").Text(second).Text("Second").Text("Arial").Text("A");
    StoredSettings s;
    FontSubstitutions fonts;
    ASSERT_EQ(DecodeSettings(b.data, s, fonts), SettingsDecodeResult::Ok) << second;
    ASSERT_EQ(fonts.size(), 2u) << second;
    EXPECT_EQ(*fonts.Find("times-roman"), "First") << second;
    std::string expected = Fields().Count(2).Text("Arial").Text("A").Text("Times-Roman").Text("First").data;
    EXPECT_EQ(Rewrite(s, fonts), expected) << second;
  }
}

TEST_F(SettingsFileTest, PaperAndHeaderBytes) {
  struct Case {
    uint8_t paper;
    int index;
  } papers[] = {{0, kPaperNone}, {1, 0}, {4, 3}, {5, kPaperNone}, {9, kPaperNone}};
  for (const auto& c : papers) {
    StoredSettings s;
    s[OptionId::kPaper].number = c.paper;
    EXPECT_EQ(OptionsFromStored(s, OptionValues{}).values.paper, c.index) << int(c.paper);
  }
  OptionValues current;
  current.header_footer = kHfFooter;
  for (int mode = 0; mode <= 3; ++mode) {
    StoredSettings s;
    s[OptionId::kHeaderFooter].number = mode;
    StoredOptions o = OptionsFromStored(s, current);
    EXPECT_EQ(o.header_footer, mode);
    EXPECT_EQ(o.values.header_footer, mode);
  }
  StoredSettings seven;
  seven[OptionId::kHeaderFooter].number = 7;
  StoredOptions o = OptionsFromStored(seven, current);
  EXPECT_FALSE(o.header_footer.has_value());             // the buttons are left as they are
  EXPECT_EQ(o.values.header_footer, kHfFooter);

  // Paper "none" is written as 0, and an index is written plus one.
  StoredSettings back;
  FontSubstitutions fonts;
  for (int index : {kPaperNone, 0, 3}) {
    OptionValues v;
    v.paper = index;
    ASSERT_EQ(DecodeSettings(EncodeSettings({}, "", false, v, fonts), back, fonts), SettingsDecodeResult::Ok);
    EXPECT_EQ(back[OptionId::kPaper].number, index + 1);
  }
}

// A stored text with a control character in it is not taken: the field keeps its value, and the
// field's "Bad value" message says which one was refused.
TEST_F(SettingsFileTest, StoredTextsWithControlCharactersAreRefused) {
  OptionValues current;
  current.resolution = "600";
  current.project = "Mine";
  StoredSettings s;
  s[OptionId::kResolution].text = "300\r1 /elsewhere";
  s[OptionId::kProject].text = "Son\x1b" "ata";
  s[OptionId::kLineWidth].text = "2";
  const StoredOptions o = OptionsFromStored(s, current);
  EXPECT_EQ(o.values.resolution, "600");
  EXPECT_EQ(o.values.project, "Mine");
  EXPECT_EQ(o.values.line_width, "2");
  EXPECT_EQ(o.refused, (std::vector<std::string>{"Bad value in the field RESOLUTION", "Bad value in the field PROJECT"}));
}

TEST_F(SettingsFileTest, ApplyingSkipsWhatNoLongerExists) {
  fs::path job = dir_ / "Music", eps = dir_ / "Eps", viewer = dir_ / "gv";
  fs::create_directories(job);
  fs::create_directories(eps);
  std::ofstream(viewer) << "#!/bin/sh\n";

  StoredSettings s = Expected();
  s.job_folder = job.string();
  s.eps_folder = eps.string();
  s.ghost_view_path = viewer.string();
  SettingsApplication a = PlanSettingsApplication(s, "/start", OptionValues{});
  EXPECT_EQ(a.scorlas_path, "C:/Score/SCORLAS.EXE");
  EXPECT_EQ(a.scorlas_path_caption, "Scorlas path: C:/Score/SCORLAS.EXE");  // as stored
  EXPECT_EQ(a.ghost_view_path, viewer.string());
  EXPECT_EQ(a.job_folder, job.string());
  EXPECT_TRUE(a.eps_filter);
  EXPECT_TRUE(a.eps_folder_set);
  EXPECT_FALSE(a.eps_folder_follows_list);
  EXPECT_EQ(a.eps_folder, eps.string());
  EXPECT_EQ(a.options.values.paper, 3);

  // Field 3 on with the EPS folder deleted: back to the file list's folder, and the flag goes off.
  fs::remove(eps);
  fs::remove(viewer);
  a = PlanSettingsApplication(s, "/start", OptionValues{});
  EXPECT_TRUE(a.ghost_view_path.empty());
  EXPECT_FALSE(a.eps_folder_set);
  EXPECT_TRUE(a.eps_folder_follows_list);
  EXPECT_EQ(a.eps_folder, job.string());
  EXPECT_EQ(a.work_path_caption, EpsLocationCaption(job.string()));
  ProgramState state;
  state.eps_folder_set = a.eps_folder_set;
  state.eps_folder = a.eps_folder;
  StoredSettings next;
  FontSubstitutions fonts;
  ASSERT_EQ(DecodeSettings(EncodeSettings(state, "", false, {}, fonts), next, fonts), SettingsDecodeResult::Ok);
  EXPECT_FALSE(next.eps_folder_set);

  // A deleted job folder leaves the directory list where it is.
  fs::remove(job);
  a = PlanSettingsApplication(s, "/start", OptionValues{});
  EXPECT_FALSE(a.job_folder.has_value());
  EXPECT_EQ(a.eps_folder, "/start");
}

TEST_F(SettingsFileTest, DataThatEndsEarlyStopsWithTheMessage) {
  const std::string full = WithFonts(Fields()).data;
  for (size_t n = 1; n < full.size(); ++n) {
    StoredSettings s;
    FontSubstitutions fonts;
    ASSERT_EQ(DecodeSettings(std::string_view(full).substr(0, n), s, fonts), SettingsDecodeResult::DataEndsEarly)
        << n;
  }
  // A length that claims more than the data holds.
  StoredSettings s;
  FontSubstitutions fonts;
  EXPECT_EQ(DecodeSettings(Bytes().Count(65535).Text("short").data, s, fonts), SettingsDecodeResult::DataEndsEarly);

  std::mt19937 rng(1234);
  for (int i = 0; i < 2000; ++i) {
    std::string junk(rng() % 300 + 1, '\0');
    for (char& c : junk) c = static_cast<char>(rng());
    StoredSettings r;
    FontSubstitutions f;
    SettingsDecodeResult res = DecodeSettings(junk, r, f);
    EXPECT_NE(res, SettingsDecodeResult::NoSettingsYet);
    for (const auto* t : {&r.scorlas_path, &r[OptionId::kProject].text}) EXPECT_LE(t->size(), kStoredTextMax);
  }

  Put(full.substr(0, full.size() - 1));
  SettingsFile file(file_);
  ScriptedModal modal;
  SettingsFile::OpenResult res = file.Open(s, fonts);
  EXPECT_EQ(res, SettingsFile::OpenResult::CannotRead);
  EXPECT_FALSE(file.ReportOpen(res, modal));
  ASSERT_EQ(modal.messages.size(), 1u);
  EXPECT_EQ(modal.messages[0], (ScriptedModal::Shown{MessageKind::Error, "Cannot read Tarmek32.dat. Terminating...\n" +
                                                                             file_.string() + ": " +
                                                                             kSettingsDataEndsEarly}));
}

TEST_F(SettingsFileTest, MissingOrEmptyFileMeansNoSettingsYet) {
  {
    SettingsFile file(file_);  // neither the folder nor the file exist yet
    StoredSettings s;
    FontSubstitutions fonts;
    ScriptedModal modal;
    SettingsFile::OpenResult res = file.Open(s, fonts);
    EXPECT_EQ(res, SettingsFile::OpenResult::NoSettingsYet);
    EXPECT_TRUE(file.ReportOpen(res, modal));
    EXPECT_TRUE(modal.messages.empty());
    EXPECT_TRUE(fs::exists(file_));  // the lock step made it
    EXPECT_EQ(fs::file_size(file_), 0u);
    EXPECT_EQ(s, StoredSettings{});
    // The folders it made are private, as the XDG rules ask.
    EXPECT_EQ(testing::Mode(file_.parent_path()), 0700u);
    EXPECT_EQ(testing::Mode(file_.parent_path().parent_path()), 0700u);
  }
  // A first run that never ended normally left the empty file behind: the next start goes on.
  SettingsFile again(file_);
  StoredSettings s;
  FontSubstitutions fonts;
  EXPECT_EQ(again.Open(s, fonts), SettingsFile::OpenResult::NoSettingsYet);
}

TEST_F(SettingsFileTest, FailedWriteKeepsTheOldFile) {
  const std::string old = WithFonts(Fields()).data;
  Put(old);
  const std::string replacement(4096, 'n');
  // A child process whose file size limit is below the new data: its write fails part way.
  const auto save_in_child = [&] {
    SettingsFile file(file_);
    StoredSettings s;
    FontSubstitutions fonts;
    if (file.Open(s, fonts) != SettingsFile::OpenResult::Loaded) return 2;
    ScriptedModal modal;
    bool saved = file.Save(replacement, modal);
    bool told = modal.messages.size() == 1 && modal.messages[0].kind == MessageKind::Plain &&
                modal.messages[0].text == "Error writing Tarmek32.dat";
    return !saved && told ? 0 : 1;
  };
  pid_t pid = testing::StartChild(save_in_child, {.limits = {{RLIMIT_FSIZE, 1024}}, .ignored_signals = {SIGXFSZ}});
  ASSERT_GE(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Get(), old);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(file_.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(SettingsFileTest, SecondCopyIsRefusedWhileTheFirstRuns) {
  int ready[2], finish[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(finish), 0);
  pid_t pid = testing::StartChild([&] {  // the first copy: a very first start, so it creates the file empty
    SettingsFile file(file_);
    StoredSettings s;
    FontSubstitutions fonts;
    char c = file.Open(s, fonts) == SettingsFile::OpenResult::NoSettingsYet ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(finish[0], &c, 1);
    return file.Write(WithFonts(Fields()).data) ? 0 : 1;
  });
  ASSERT_GE(pid, 0);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');

  SettingsFile second(file_);
  StoredSettings s;
  FontSubstitutions fonts;
  ScriptedModal modal;
  SettingsFile::OpenResult res = second.Open(s, fonts);
  EXPECT_EQ(res, SettingsFile::OpenResult::AlreadyRunning);
  EXPECT_FALSE(second.ReportOpen(res, modal));
  EXPECT_EQ(modal.Texts(), std::vector<std::string>{"Tarmek32 is already running"});
  EXPECT_FALSE(second.locked());

  ASSERT_EQ(::write(finish[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Once the first copy has ended, the next start reads what it wrote.
  EXPECT_EQ(second.Open(s, fonts), SettingsFile::OpenResult::Loaded);
  EXPECT_EQ(s, Expected());
  for (int fd : {ready[0], ready[1], finish[0], finish[1]}) ::close(fd);
}

// Opens `file` in a child process (so that a hang cannot hang the test) and gives the result and the
// messages shown (each ended by a NUL byte on the way, as a message may hold line breaks), or nothing
// when it did not end within ten seconds (the child is then killed).
struct OpenOutcome {
  SettingsFile::OpenResult result;
  std::vector<ScriptedModal::Shown> messages;
};
std::optional<OpenOutcome> OpenInChild(const fs::path& file) {
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  pid_t pid = testing::StartChild([&] {
    ::close(out[0]);
    SettingsFile settings(file);
    StoredSettings s;
    FontSubstitutions fonts;
    ScriptedModal modal;
    const SettingsFile::OpenResult result = settings.Open(s, fonts);
    settings.ReportOpen(result, modal);
    std::string report(1, static_cast<char>('0' + static_cast<int>(result)));
    for (const auto& m : modal.messages) report += std::to_string(static_cast<int>(m.kind)) + m.text + '\0';
    (void)!::write(out[1], report.data(), report.size());
    return 0;
  });
  ::close(out[1]);
  std::string report;
  pollfd p{out[0], POLLIN, 0};
  char buf[4096];
  while (::poll(&p, 1, 10000) == 1) {
    ssize_t r = ::read(out[0], buf, sizeof buf);
    if (r <= 0) break;
    report.append(buf, static_cast<size_t>(r));
  }
  ::close(out[0]);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  if (report.empty()) return std::nullopt;
  OpenOutcome o{static_cast<SettingsFile::OpenResult>(report[0] - '0'), {}};
  size_t at = 1;
  while (at < report.size()) {
    const size_t end = report.find('\0', at);
    o.messages.push_back({static_cast<MessageKind>(report[at] - '0'), report.substr(at + 1, end - at - 1)});
    at = end + 1;
  }
  return o;
}

// What stands at the settings path: anything but a regular file (or a link to one) stops the program with
// the file's own message, at once; a link is read, locked and written where it leads and stays a link.
TEST_F(SettingsFileTest, WhatStandsAtThePath) {
  fs::create_directories(file_.parent_path());
  const fs::path elsewhere = dir_ / "dotfiles";
  const ScriptedModal::Shown cannot_read{MessageKind::Error, "Cannot read Tarmek32.dat. Terminating..."};
  struct Case {
    const char* what;
    std::function<void()> make;
    SettingsFile::OpenResult result;
  };
  const std::vector<Case> refused = {
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file_); }, SettingsFile::OpenResult::CannotRead},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0); }, SettingsFile::OpenResult::CannotRead},
      {"link to a FIFO",
       [&] {
         fs::create_directories(elsewhere);
         ASSERT_EQ(::mkfifo((elsewhere / "fifo").c_str(), 0600), 0);
         fs::create_symlink(elsewhere / "fifo", file_);
       },
       SettingsFile::OpenResult::CannotRead},
      {"folder", [&] { fs::create_directory(file_); }, SettingsFile::OpenResult::CannotRead},
      {"file above 1 MB",
       [&] {
         Put("");
         fs::resize_file(file_, kSettingsReadMax + 1);
       },
       SettingsFile::OpenResult::CannotRead},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    c.make();
    auto o = OpenInChild(file_);
    ASSERT_TRUE(o) << "the start did not end";
    EXPECT_EQ(o->result, c.result);
    // The program's message, then the file and why on a line of their own.
    ASSERT_EQ(o->messages.size(), 1u);
    EXPECT_EQ(o->messages[0].kind, cannot_read.kind);
    EXPECT_EQ(o->messages[0].text.rfind(cannot_read.text + "\n", 0), 0u) << o->messages[0].text;
    fs::remove_all(file_);
    fs::remove_all(elsewhere);
  }

  // A dangling link: an error box that names the path; nothing is created, neither the file the link
  // leads to nor its folder.
  fs::create_symlink(elsewhere / "tarmek32.dat", file_);
  auto o = OpenInChild(file_);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->result, SettingsFile::OpenResult::CannotOpen);
  ASSERT_EQ(o->messages.size(), 1u);
  EXPECT_EQ(o->messages[0].kind, MessageKind::Error);
  EXPECT_NE(o->messages[0].text.find(file_.string()), std::string::npos) << o->messages[0].text;
  EXPECT_FALSE(fs::exists(elsewhere));
  EXPECT_TRUE(fs::is_symlink(file_));
  fs::remove(file_);

  // A link to a settings file, relative as dotfile managers make them: read, locked and replaced where
  // it leads; the link stays a link and nothing is left beside either.
  fs::create_directories(elsewhere);
  const fs::path real = elsewhere / "tarmek32.dat";
  { std::ofstream(real, std::ios::binary) << WithFonts(Fields()).data; }
  fs::create_symlink(fs::relative(real, file_.parent_path()), file_);
  SettingsFile file(file_);
  StoredSettings s;
  FontSubstitutions fonts;
  ASSERT_EQ(file.Open(s, fonts), SettingsFile::OpenResult::Loaded);
  EXPECT_EQ(s, Expected());
  EXPECT_EQ(file.target(), fs::canonical(real));
  SettingsFile second(real);  // the lock sits on the file itself
  StoredSettings s2;
  FontSubstitutions f2;
  EXPECT_EQ(second.Open(s2, f2), SettingsFile::OpenResult::AlreadyRunning);
  const std::string replacement = Fields(1, 0).Count(0).data;
  ASSERT_TRUE(file.Write(replacement));
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_EQ(testing::ReadText(real), replacement);
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(file_.parent_path()), fs::directory_iterator()), 1);
}

// A settings file that exists but cannot be written (an immutable file for root, who may write any
// other; no write permission otherwise) is read and locked through a read-only descriptor: the program
// runs, with one warning that names the file and the reason, and nothing is written at exit.
TEST_F(SettingsFileTest, AFileThatCannotBeWrittenIsReadWithAWarning) {
  const std::string bytes = WithFonts(Fields()).data;
  Put(bytes);
  const bool root = ::geteuid() == 0;
  auto set_immutable = [&](bool on) {
    const int fd = ::open(file_.c_str(), O_RDONLY);
    int flags = 0;
    bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0) ::close(fd);
    return done;
  };
  const std::string reason = root ? "Operation not permitted" : "Permission denied";
  if (root) {
    if (!set_immutable(true)) GTEST_SKIP() << "the file system here has no immutable files";
  } else {
    fs::permissions(file_, fs::perms(0400));
  }
  {
    SettingsFile file(file_);
    StoredSettings stored;
    FontSubstitutions fonts;
    ScriptedModal modal;
    const SettingsFile::OpenResult result = file.Open(stored, fonts);
    EXPECT_EQ(result, SettingsFile::OpenResult::Loaded);
    EXPECT_EQ(stored, Expected());
    EXPECT_TRUE(file.ReportOpen(result, modal));
    EXPECT_EQ(modal.messages,
              (std::vector<ScriptedModal::Shown>{
                  {MessageKind::Warning, "Settings cannot be saved: " + file_.string() + ": " + reason +
                                             "; changes last until you close the program"}}));
    // The lock is held all the same: a second copy is refused.
    auto second = OpenInChild(file_);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->result, SettingsFile::OpenResult::AlreadyRunning);
    // Exit writes nothing and says nothing more.
    EXPECT_FALSE(file.Save(Fields(1, 0).Count(0).data, modal));
    EXPECT_EQ(modal.messages.size(), 1u);
  }
  if (root) set_immutable(false);
  EXPECT_EQ(Get(), bytes);
  EXPECT_EQ(std::distance(fs::directory_iterator(file_.parent_path()), fs::directory_iterator()), 1);

  // Written at exit, the new file keeps the old one's permission bits.
  fs::permissions(file_, fs::perms(0640));
  SettingsFile file(file_);
  StoredSettings stored;
  FontSubstitutions fonts;
  ASSERT_EQ(file.Open(stored, fonts), SettingsFile::OpenResult::Loaded);
  ASSERT_TRUE(file.Write(WithFonts(Fields()).data));
  EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all, fs::perms(0640));
}

// The read-only reading of tarmek32-cli's --settings: the same refusals, each with its reason and the path.
TEST_F(SettingsFileTest, ReadOnlyReadingRefusesWhatIsNoSettingsFile) {
  fs::create_directories(file_.parent_path());
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir_ / "zero");
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
  Put(WithFonts(Fields()).data);
  fs::create_symlink(file_, dir_ / "link");
  fs::create_symlink(dir_ / "loop-b", dir_ / "loop-a");
  fs::create_symlink(dir_ / "loop-a", dir_ / "loop-b");
  testing::WriteText(dir_ / "huge", "");
  fs::resize_file(dir_ / "huge", std::uintmax_t{5} << 30);
  struct Case {
    fs::path path;
    SettingsLoad load;
    const char* reason;
  };
  for (const Case& c : std::vector<Case>{{fifo, SettingsLoad::kNotRegular, "not a regular file"},
                                         {dir_ / "zero", SettingsLoad::kNotRegular, "not a regular file"},
                                         {dir_, SettingsLoad::kNotRegular, "not a regular file"},
                                         {dir_ / "dangling", SettingsLoad::kCannotOpen, "does not exist"},
                                         {dir_ / "missing", SettingsLoad::kCannotOpen, "No such file"},
                                         {dir_ / "loop-a", SettingsLoad::kCannotOpen, "a link in a loop of links"},
                                         {dir_ / "huge", SettingsLoad::kTooLarge, "larger than 1 MB"},
                                         {dir_ / "link", SettingsLoad::kLoaded, ""}}) {
    std::string data, error;
    EXPECT_EQ(ReadSettingsFile(c.path, data, error), c.load) << c.path;
    if (c.load == SettingsLoad::kLoaded) {
      EXPECT_EQ(data, WithFonts(Fields()).data);
      continue;
    }
    EXPECT_NE(error.find(c.path.string()), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(SettingsPathTest, FollowsXdgConfigHome) {
  const testing::ScopedEnv xdg("XDG_CONFIG_HOME", "/tmp/cfg");
  EXPECT_EQ(SettingsPath(), fs::path("/tmp/cfg/tarmek32/tarmek32.dat"));
  const testing::ScopedEnv home("HOME", "/home/someone");
  for (const char* unusable : {"", "relative/cfg"}) {
    const testing::ScopedEnv xdg_unusable("XDG_CONFIG_HOME", unusable);
    EXPECT_EQ(SettingsPath(), fs::path("/home/someone/.config/tarmek32/tarmek32.dat")) << unusable;
  }
}

}  // namespace
}  // namespace tarmek
