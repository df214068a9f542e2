// Direct printing against a private CUPS scheduler: the jobs that reach its capture backend are compared
// byte for byte with the jobs of testdata/print. The fonts come from a private fontconfig
// configuration over PFB fonts made from the URW fonts.

#include "fonts_output/eps_printing.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <signal.h>

#include <functional>

#include "platform/logging_clock.h"
#include "testing/test_kit.h"
#include "testing/cups_test_support.h"
#include "testing/font_test_support.h"
#include "fonts_output/type1_lookup.h"
#include "platform/cups_spooler.h"
#include "platform/cups_spooler.h"
#include "platform/files.h"
#include "platform/fontconfig_fonts.h"

namespace tarmek {
namespace {

namespace fs = std::filesystem;
using testing::EventLog;
using testing::PrivateCups;
using testing::PrivateTemp;

const fs::path kFixtures = fs::path(TARMEK_TESTDATA_DIR) / "fonts";

// Byte for byte; on a difference says where, without printing whole fonts.
::testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  auto around = [at](const std::string& s) { return ::testing::PrintToString(s.substr(at < 20 ? 0 : at - 20, 60)); };
  return ::testing::AssertionFailure() << "sizes " << got.size() << " and " << want.size() << ", first difference at "
                                       << at << ": " << around(got) << " instead of " << around(want);
}

// Logs every spooler call into the test's log (beside the messages) and lets a test make one fail.
class RecordingSpooler : public SpoolerWrapper {
 public:
  RecordingSpooler(Spooler& target, EventLog& log) : SpoolerWrapper(target), log_(log) {}
  std::vector<size_t> chunks;
  std::function<bool()> start_page, end_page, end_doc;  // replace the call when set
  std::function<void(size_t chunk)> before_write;

  bool OpenPrinter(const std::string& name) override {
    log_.Add("open " + name);
    return SpoolerWrapper::OpenPrinter(name);
  }
  bool StartDoc(const std::string& name) override {
    log_.Add("startdoc " + name);
    return SpoolerWrapper::StartDoc(name);
  }
  bool StartPage() override {
    log_.Add("startpage");
    return start_page ? start_page() : SpoolerWrapper::StartPage();
  }
  bool WritePrinter(const char* data, size_t size) override {
    chunks.push_back(size);
    if (before_write) before_write(chunks.size());
    const bool ok = SpoolerWrapper::WritePrinter(data, size);
    log_.Add(ok ? "write" : "write failed");
    return ok;
  }
  bool EndPage() override {
    log_.Add("endpage");
    return end_page ? end_page() : SpoolerWrapper::EndPage();
  }
  bool EndDoc() override {
    log_.Add("enddoc");
    return end_doc ? end_doc() : SpoolerWrapper::EndDoc();
  }
  void ClosePrinter() override {
    log_.Add("close");
    SpoolerWrapper::ClosePrinter();
  }

 private:
  EventLog& log_;
};

TEST(EpsJob, WrittenBlockByBlockAsTheLinesGiveIt) {
  // The job written from a file equals the lines each with CR LF, the font text before the line two
  // after the last "(atend)" comment; the comment cut between two blocks of the scan is found too.
  const std::string atend = "%%DocumentFonts: (atend)";
  const std::string body(3 << 20, 'x');
  const struct {
    const char* what;
    std::string text;
    std::string job;
  } cases[] = {
      {"CR LF and LF ends mixed", "%!PS\r\n" + atend + "\r\n%%EndComments\nbody\r\nend\n",
       "%!PS\r\n" + atend + "\r\n%%EndComments\r\nFONT\r\nbody\r\nend\r\n\x04"},
      {"the last of two comments", "%!PS\n" + atend + "\nx\ny\n" + atend + "\nz\nw\n",
       "%!PS\r\n" + atend + "\r\nx\r\ny\r\n" + atend + "\r\nz\r\nFONT\r\nw\r\n\x04"},
      {"the comment on the last line", "%!PS\n" + atend, "%!PS\r\n" + atend + "\r\nFONT\r\n\x04"},
      {"a last line that ends in a NUL byte", std::string("%!PS\n") + atend + "\nx\nlast\0",
       "%!PS\r\n" + atend + "\r\nx\r\nFONT\r\nlast\r\n\x04"},
      {"CR only: one line", "%!PS\r" + atend + "\rx\ry\r", "%!PS\r" + atend + "\rx\ry\r\r\nFONT\r\n\x04"},
      {"no comment, a body of several blocks", "%!PS\n" + body + "\r\n" + body + "\n",
       "%!PS\r\n" + body + "\r\n" + body + "\r\n\x04"},
      {"the comment after a body of several blocks", "%!PS\n" + body + "\n" + atend + "\nx\ny\n",
       "%!PS\r\n" + body + "\r\n" + atend + "\r\nx\r\nFONT\r\ny\r\n\x04"},
  };
  testing::PrivateTemp tmp;
  for (const auto& c : cases) {
    EXPECT_TRUE(EpsJobBytes(c.text, "FONT") == c.job) << c.what;
    testing::WriteText(tmp.root / "in.eps", c.text);
    const Fd in(::open((tmp.root / "in.eps").c_str(), O_RDONLY | O_CLOEXEC));
    const Fd out(::open((tmp.root / "job").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    EpsJobScanner scanner;  // in blocks of a megabyte and seven bytes, so that the comment is cut
    for (size_t at = 0; at < c.text.size(); at += (1 << 20) + 7)
      scanner.Feed(std::string_view(c.text).substr(at, (1 << 20) + 7));
    ASSERT_TRUE(WriteEpsJob(in.get(), static_cast<int64_t>(c.text.size()), scanner.Result(), "FONT", out.get()));
    EXPECT_TRUE(testing::ReadText(tmp.root / "job") == c.job) << c.what;
  }
  // One LF without its CR among CR LF lines, in every place of a run of sixteen bytes, and at the first
  // byte of the second block of the reading (after a CR, and after another byte), as the whole text gives it.
  std::string lines = "%!PS\r\n";
  for (int i = 0; i < 24; ++i) lines += std::string(1 + i % 7, '1') + " l\r\n";
  std::vector<std::string> texts;
  for (size_t at = lines.find('\r', 6); at != std::string::npos; at = lines.find('\r', at + 1))
    texts.push_back(std::string(lines).erase(at, 1));
  texts.push_back(std::string((1 << 20) - 1, 'x') + "\r\nend\r\n");
  texts.push_back(std::string(1 << 20, 'x') + "\nend\r\n");
  for (const std::string& text : texts) {
    testing::WriteText(tmp.root / "in.eps", text);
    const Fd in(::open((tmp.root / "in.eps").c_str(), O_RDONLY | O_CLOEXEC));
    const Fd out(::open((tmp.root / "job").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(WriteEpsJob(in.get(), static_cast<int64_t>(text.size()), ScanEpsJob(text), "", out.get()));
    EXPECT_TRUE(testing::ReadText(tmp.root / "job") == EpsJobBytes(text, "")) << text.substr(0, 200);
  }
}

class Printing : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    music_ = testing::MakeMusicFonts(tmp_.root);
    ASSERT_FALSE(music_.config.empty()) << "t1utils and fonts-urw-base35 are needed";
    fonts_ = FontconfigFonts(music_.config.string());
    if (!cups_.Start()) GTEST_SKIP() << cups_.Problem();
    testing::LogMessages(modal_, log_);
  }

  // The font text of MusicSymbols-Bold: the PFA the font converter makes (type1_lookup_test holds it
  // against t1ascii).
  std::string SymbolsPfa() const {
    const Result<std::string> pfa = PfbToPfa(music_.symbols_pfb);
    EXPECT_TRUE(pfa) << pfa.reason();
    return pfa.value_or("");
  }
  bool Print(const fs::path& file, const std::string& printer = PrivateCups::kQueue) {
    PrintServices services{spooler_, fonts_, modal_};
    return PrintEpsFile(file, printer, services);
  }

  PrivateTemp tmp_;
  testing::MusicFonts music_;
  PrivateCups cups_;
  EventLog log_;
  ScriptedModal modal_;
  CupsSpooler cups_spooler_;
  RecordingSpooler spooler_{cups_spooler_, log_};
  FontconfigFonts fonts_;
};

TEST_F(Printing, AnInstalledSoftwareFontGoesInAfterTheLineThatFollowsTheComment) {
  // SONATA.EPS: "%%DocumentFonts: (atend)" is its fifth line (index 4); its trailer names Times-Roman
  // (standard), MusicText-Roman (not installed), MusicSymbols-Bold (a PFB) and MusicBroken-Roman (a
  // PFB cut short): only MusicSymbols-Bold goes in, after the sixth line and before the seventh.
  const fs::path eps = tmp_.MakeFolder("job") / "SONATA.EPS";
  fs::copy_file(kFixtures / "SONATA.EPS", eps);
  ASSERT_TRUE(Print(eps));
  const auto jobs = cups_.WaitForJobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].title, "~SONATA.EPS");
  EXPECT_TRUE(SameBytes(jobs[0].data, testing::ExpectedJob("SONATA.job", SymbolsPfa())));
  EXPECT_NE(jobs[0].data.find("%%EndComments\r\n%!PS-AdobeFont-1.0: MusicSymbols-Bold"), std::string::npos);
  EXPECT_TRUE(modal_.messages.empty());
  // The job goes in chunks of 65536 bytes and a last one of the rest.
  size_t sent = 0;
  for (size_t i = 0; i < spooler_.chunks.size(); ++i) {
    if (i + 1 < spooler_.chunks.size()) EXPECT_EQ(spooler_.chunks[i], 65536u);
    sent += spooler_.chunks[i];
  }
  EXPECT_EQ(sent, jobs[0].data.size());
  std::vector<std::string> calls = log_.events;
  calls.erase(std::remove(calls.begin(), calls.end(), "write"), calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{"open capture", "startdoc ~SONATA.EPS", "startpage", "endpage", "enddoc",
                                             "close"}));
}

TEST_F(Printing, FilesSentWithTheirLinesUnchanged) {
  // With "FontDirectory" in a line the file carries its fonts; without "(atend)" there is no insertion
  // point (NOATEND.EPS has CR LF line ends and no line end at its end); with only standard fonts there
  // is no font text.
  for (const char* name : {"EMBEDDED.EPS", "NOATEND.EPS", "STANDARD.EPS"}) {
    ASSERT_TRUE(Print(kFixtures / name)) << name;
  }
  const auto jobs = cups_.WaitForJobs(3);
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_TRUE(SameBytes(jobs[0].data, testing::ExpectedJob("EMBEDDED.job")));
  EXPECT_TRUE(SameBytes(jobs[1].data, testing::ExpectedJob("NOATEND.job")));
  EXPECT_TRUE(SameBytes(jobs[1].data, testing::ReadText(kFixtures / "NOATEND.EPS") + "\r\n\x04"));
  EXPECT_TRUE(SameBytes(jobs[2].data, testing::ExpectedJob("STANDARD.job")));
  EXPECT_EQ(jobs[2].title, "~STANDARD.EPS");
  EXPECT_TRUE(modal_.messages.empty());
}

TEST_F(Printing, TheCommentOnTheLastLineGivesAllLinesThenTheFonts) {
  const fs::path eps = tmp_.root / "last.eps";
  // Here the continuation stands before the last DocumentFonts line and is not read: no font text.
  testing::WriteText(eps, "%!PS\n%%+ MusicSymbols-Bold\n%%DocumentFonts: (atend)\n");
  testing::WriteText(tmp_.root / "last2.eps", "%!PS\n%%DocumentFonts: (atend)\n%%+ MusicSymbols-Bold\n");
  ASSERT_TRUE(Print(eps));
  ASSERT_TRUE(Print(tmp_.root / "last2.eps"));
  const auto jobs = cups_.WaitForJobs(2);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_TRUE(SameBytes(jobs[0].data, "%!PS\r\n%%+ MusicSymbols-Bold\r\n%%DocumentFonts: (atend)\r\n\x04"));
  // The insertion point is past the last line: all lines, then the font text.
  EXPECT_TRUE(SameBytes(jobs[1].data, "%!PS\r\n%%DocumentFonts: (atend)\r\n%%+ MusicSymbols-Bold\r\n" + SymbolsPfa() + "\r\n\x04"));
}

TEST_F(Printing, SpoolFilesOfOneChunkAndOfTwo) {
  // The spool file holds the line, CR LF and the byte 4: a line of 65533 bytes makes 65536.
  for (size_t size : {65536u, 65537u}) {
    const fs::path eps = tmp_.root / ("s" + std::to_string(size) + ".eps");
    testing::WriteText(eps, std::string(size - 3, 'x'));
    spooler_.chunks.clear();
    ASSERT_TRUE(Print(eps));
    const std::vector<size_t> expected = size == 65536 ? std::vector<size_t>{65536} : std::vector<size_t>{65536, 1};
    EXPECT_EQ(spooler_.chunks, expected);
  }
  const auto jobs = cups_.WaitForJobs(2);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_TRUE(SameBytes(jobs[0].data, std::string(65533, 'x') + "\r\n\x04"));
  EXPECT_TRUE(SameBytes(jobs[1].data, std::string(65534, 'x') + "\r\n\x04"));
}

TEST_F(Printing, TheSpoolFileIsPrivateAndGoesWithItsFolder) {
  // A file "~a.eps" beside "a.eps" (as the repair pass may leave one) stays as it is, and printing from
  // a read-only folder works.
  const fs::path folder = tmp_.MakeFolder("readonly");
  testing::WriteText(folder / "a.eps", "%!PS\nshowpage\n");
  testing::WriteText(folder / "~a.eps", "the user's own file");
  fs::permissions(folder, fs::perms(0555));
  fs::path seen;
  spooler_.start_page = [&] {
    for (const auto& e : fs::directory_iterator(tmp_.temp)) {
      EXPECT_EQ(e.path().filename().string().rfind("tarmek32-print-", 0), 0u);
      EXPECT_EQ(testing::Mode(e.path()), 0700u);
      seen = e.path() / "~a.eps";
    }
    EXPECT_TRUE(fs::exists(seen));
    return cups_spooler_.StartPage();
  };
  ASSERT_TRUE(Print(folder / "a.eps"));
  EXPECT_FALSE(seen.empty());
  EXPECT_TRUE(tmp_.TempEntries().empty());
  EXPECT_EQ(testing::ReadText(folder / "~a.eps"), "the user's own file");
  const auto jobs = cups_.WaitForJobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].title, "~a.eps");
  EXPECT_TRUE(SameBytes(jobs[0].data, "%!PS\r\nshowpage\r\n\x04"));
  fs::permissions(folder, fs::perms(0755));
}

TEST_F(Printing, FailuresAndTheirMessages) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string file;
    std::string printer;
    std::vector<std::string> events;
  };
  const std::string eps = (kFixtures / "STANDARD.EPS").string();
  const Case cases[] = {
      {"no such printer", [] {}, eps, "nowhere", {"open nowhere", "msg:Cannot open printer nowhere"}},
      {"an EPS file that cannot be read", [] {}, (tmp_.root / "missing.eps").string(), "capture",
       {"open capture", "close", "msg:Cannot open file for printing"}},
      {"the page cannot be started", [this] { spooler_.start_page = [] { return false; }; }, eps, "capture",
       {"open capture", "startdoc ~STANDARD.EPS", "startpage", "enddoc", "close", "msg:Cannot do StartPage on printer capture"}},
      {"ending the page fails", [this] { spooler_.end_page = [] { return false; }; }, eps, "capture",
       {"open capture", "startdoc ~STANDARD.EPS", "startpage", "write", "endpage", "enddoc", "close",
        "msg:Err 2 on printer capture"}},
      {"ending the document fails",
       [this] { spooler_.end_doc = [this] { cups_spooler_.EndDoc(); return false; }; }, eps, "capture",
       {"open capture", "startdoc ~STANDARD.EPS", "startpage", "write", "endpage", "enddoc", "close",
        "msg:Err 3 on printer capture"}},
  };
  for (const Case& c : cases) {
    log_.events.clear();
    modal_.messages.clear();
    spooler_.start_page = spooler_.end_page = spooler_.end_doc = nullptr;
    c.arrange();
    EXPECT_FALSE(Print(c.file, c.printer)) << c.what;
    EXPECT_EQ(log_.events, c.events) << c.what;
    EXPECT_TRUE(tmp_.TempEntries().empty()) << c.what;
  }
  EXPECT_EQ(modal_.messages.back().kind, MessageKind::Plain);
  // Only the job whose page ended went out; the others were withdrawn.
  const auto jobs = cups_.WaitForJobs(1);
  EXPECT_EQ(jobs.size(), 1u);
  EXPECT_EQ(cups_.ActiveJobs(), 0);
}

TEST_F(Printing, KindsOfTheFirstMessages) {
  EXPECT_FALSE(Print(kFixtures / "STANDARD.EPS", "nowhere"));
  spooler_.start_page = [] { return false; };
  EXPECT_FALSE(Print(kFixtures / "STANDARD.EPS"));
  EXPECT_EQ(modal_.messages, (std::vector<ScriptedModal::Shown>{{MessageKind::Error, "Cannot open printer nowhere"},
                                                                {MessageKind::Warning, "Cannot do StartPage on printer capture"}}));
}

TEST_F(Printing, TheSchedulerStoppingHalfwaySendsNoCutJob) {
  // A file of three chunks; the scheduler ends before the second is written.
  const fs::path eps = tmp_.root / "big.eps";
  testing::WriteText(eps, std::string(3 * 65536 - 100, 'x'));
  spooler_.before_write = [this](size_t chunk) {
    if (chunk == 2) cups_.Stop();
  };
  EXPECT_FALSE(Print(eps));
  ASSERT_FALSE(modal_.messages.empty());
  EXPECT_EQ(modal_.messages.back().text, "Err 1 on printer capture");
  EXPECT_EQ(log_.Count("endpage"), 1);
  EXPECT_TRUE(cups_.Jobs().empty());
  EXPECT_TRUE(tmp_.TempEntries().empty());
}

TEST_F(Printing, ASpoolFileThatCannotBeWrittenSendsNoJob) {
  // The spool file may not grow past a megabyte (a full disk, as far as the job can tell); the file is
  // three: the blocks already sent are withdrawn with the job.
  const fs::path eps = tmp_.root / "big.eps";
  testing::WriteText(eps, "%!PS\r\n" + std::string(3 << 20, 'x') + "\r\n");
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 1 << 20;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool printed = Print(eps);
  ::setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_FALSE(printed);
  ASSERT_FALSE(modal_.messages.empty());
  EXPECT_EQ(modal_.messages.back().text, "Cannot open file for printing");
  EXPECT_GT(log_.Count("write"), 0);
  EXPECT_EQ(log_.Count("endpage"), 0);
  EXPECT_EQ(log_.Count("enddoc"), 1);
  EXPECT_TRUE(tmp_.TempEntries().empty());
  EXPECT_EQ(cups_.ActiveJobs(), 0);
  EXPECT_TRUE(cups_.Jobs().empty());
}

TEST_F(Printing, WithTheSchedulerStoppedThePrinterCannotBeOpened) {
  cups_.Stop();
  EXPECT_FALSE(Print(kFixtures / "STANDARD.EPS"));
  EXPECT_EQ(modal_.Texts(), std::vector<std::string>{"Cannot open printer capture"});
  EXPECT_TRUE(tmp_.TempEntries().empty());
}

TEST_F(Printing, ThePrintItemPrintsTheSelectedEntriesWithAPauseAfterEach) {
  const fs::path folder = tmp_.MakeFolder("ten");
  std::vector<PrintListEntry> entries;
  for (int i = 0; i < 10; ++i) {
    const std::string name = "F" + std::to_string(i) + ".EPS";
    testing::WriteText(folder / name, "%!PS\n% file " + std::to_string(i) + "\n");
    entries.push_back({name, i == 3 || i == 7});
  }
  modal_.printer_answers = {std::string("capture")};
  FakeClock clock;
  PrintServices services{spooler_, fonts_, modal_};
  EXPECT_EQ(PrintSelectedEpsFiles(entries, folder, services, clock), 2);
  EXPECT_EQ(clock.sleeps, std::vector<int>(10, 500));
  const auto jobs = cups_.WaitForJobs(2);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].title, "~F3.EPS");
  EXPECT_TRUE(SameBytes(jobs[0].data, "%!PS\r\n% file 3\r\n\x04"));
  EXPECT_EQ(jobs[1].title, "~F7.EPS");
  EXPECT_EQ(modal_.printer_choices_shown, 1);

  // Cancelled in the print dialog: nothing, not even the pauses.
  FakeClock cancelled;
  EXPECT_EQ(PrintSelectedEpsFiles(entries, folder, services, cancelled), 0);
  EXPECT_TRUE(cancelled.sleeps.empty());
  // No printer at all: the warning, and no print dialog.
  cups_.Stop();
  EXPECT_EQ(PrintSelectedEpsFiles(entries, folder, services, cancelled), 0);
  EXPECT_EQ(modal_.messages, (std::vector<ScriptedModal::Shown>{{MessageKind::Warning, "Cannot find printer"}}));
  EXPECT_EQ(modal_.printer_choices_shown, 2);
}

}  // namespace
}  // namespace tarmek

namespace tarmek {
namespace {

// Which queues take PostScript as it is, by their PPD's filter lines (as CUPS writes them for driverless
// queues, and as drivers' PPDs carry them).
TEST(PpdTakesPostScript, ByTheFiltersOfTheQueue) {
  const struct {
    const char* what;
    const char* ppd;
    bool postscript;
  } cases[] = {
      {"a PostScript printer's PPD: no filter", "*PPD-Adobe: \"4.3\"\n*PSVersion: \"(3010.000) 0\"\n", true},
      {"driverless, the printer takes PostScript",
       "*cupsFilter2: \"application/vnd.cups-pdf application/pdf 10 -\"\r\n"
       "*cupsFilter2: \"application/vnd.cups-postscript application/postscript 10 -\"\r\n"
       "*cupsFilter2: \"image/urf image/urf 100 -\"\r\n",
       true},
      {"driverless IPP Everywhere, raster and PDF only",
       "*cupsFilter2: \"application/vnd.cups-pdf application/pdf 10 -\"\n"
       "*cupsFilter2: \"image/pwg-raster image/pwg-raster 100 -\"\n",
       false},
      {"a raster driver", "*cupsFilter: \"application/vnd.cups-raster 0 rastertolabel\"\n", false},
      {"PostScript only as the source", "*cupsFilter2: \"application/postscript application/vnd.x 0 -\"\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(PpdTakesPostScript(c.ppd), c.postscript) << c.what;
}

}  // namespace
}  // namespace tarmek
