// demo-job: lays out the demonstration job that `make demo` opens the program on.
//
//   demo-job SCORLAS_STAND_IN FOLDER
//
// Makes, inside FOLDER (created when missing; an existing demo in it is replaced):
//   job/          a dozen SCORE files and a PRINT.SCR
//   scorlas/      the SCORLAS stand-in, copied as SCORLAS.EXE, with its preferences file pref.scr
//   config/       a private settings folder (point XDG_CONFIG_HOME at it): tarmek32/tarmek32.dat names
//                 the staged SCORLAS, opens the file list on job/ with the SCORE filter, all four repairs
//                 on, SCORLAS's own defaults, and substitutes for the font names the stand-in cuts
//   tmp/          a temporary folder for the run's work folder (point TMPDIR at it)
// and prints the job folder's path.
//
// The SCORE files follow the stand-in's own rules: its drawing and fonts are chosen by the file's size in
// bytes n (an odd n reaches left of the margin; n mod 3 picks the third font), so the twelve sizes below
// give every combination twice, and every repair has work to do.

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "workspace/program_state.h"
#include "settings/settings_file.h"
#include "fonts_output/font_substitutions.h"
#include "options/option_values.h"

namespace fs = std::filesystem;

namespace {

constexpr std::array<unsigned char, 8> kScoreTrailer = {0x00, 0x00, 0xA0, 0x40, 0x00, 0x3C, 0x1C, 0xC6};

// Movement names of a suite and a sonata, as SCORE's 8.3 names; each gives its own EPS name.
constexpr std::array<const char*, 12> kScoreFiles = {
    "ALLEMAND.MUS", "COURANTE.MUS", "SARABAND.PAG", "MENUET1.MUS", "MENUET2.MUS", "GIGUE.PAG",
    "PRELUDE.MUS",  "FUGUE.PAG",    "ADAGIO.MUS",   "ALLEGRO.MUS", "RONDO.PAG",   "FINALE.MUS"};

// The job's print settings, as SCORE writes them: the options dialog's "Load options from PRINT.SCR"
// takes them from the job folder.
constexpr const char* kPrintScr =
    "size 0.9\r\n"
    "paper 8.27 11.70\r\n"
    "offsets 0.5 0.75\r\n"
    "resolution 600\r\n"
    "line_width 2\r\n"
    "rotate no\r\n"
    "mirror no\r\n"
    "setstroke yes\r\n"
    "freeze no\r\n"
    "header/footer footer\r\n"
    "Suite in G\r\n"
    "0.4\r\n";

bool WriteFile(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  return static_cast<bool>(out);
}

// A SCORE binary file of exactly `size` bytes: a readable body padded with blanks, then the trailer.
std::string ScoreFileBytes(const std::string& name, size_t size) {
  std::string body = "SCORE demo file " + name + "\n";
  body.resize(size - kScoreTrailer.size(), ' ');
  body.append(reinterpret_cast<const char*>(kScoreTrailer.data()), kScoreTrailer.size());
  return body;
}

int Fail(const std::string& what, const std::error_code& ec = {}) {
  std::fprintf(stderr, "demo-job: %s%s%s\n", what.c_str(), ec ? ": " : "", ec ? ec.message().c_str() : "");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: demo-job SCORLAS_STAND_IN FOLDER\n");
    return 2;
  }
  const fs::path stand_in = argv[1];
  std::error_code ec;
  const fs::path root = fs::absolute(argv[2], ec);
  if (ec) return Fail("cannot use the folder " + std::string(argv[2]), ec);
  const fs::path job = root / "job";
  const fs::path scorlas_folder = root / "scorlas";
  const fs::path settings_folder = root / "config" / "tarmek32";
  for (const fs::path& p : {job, scorlas_folder, root / "config", root / "tmp"}) {
    fs::remove_all(p, ec);
    if (ec) return Fail("cannot clear " + p.string(), ec);
  }
  for (const fs::path& p : {job, scorlas_folder, settings_folder, root / "tmp"}) {
    fs::create_directories(p, ec);
    if (ec) return Fail("cannot make " + p.string(), ec);
  }

  for (size_t i = 0; i < kScoreFiles.size(); ++i) {
    const size_t size = 1200 + 101 * i;  // odd and even sizes in turn, n mod 3 cycling
    if (!WriteFile(job / kScoreFiles[i], ScoreFileBytes(kScoreFiles[i], size)))
      return Fail("cannot write " + (job / kScoreFiles[i]).string());
  }
  if (!WriteFile(job / "PRINT.SCR", kPrintScr)) return Fail("cannot write PRINT.SCR");

  const fs::path scorlas = scorlas_folder / "SCORLAS.EXE";
  fs::copy_file(stand_in, scorlas, fs::copy_options::overwrite_existing, ec);
  if (ec) return Fail("cannot copy the SCORLAS stand-in " + stand_in.string(), ec);
  fs::permissions(scorlas, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec, ec);
  if (ec) return Fail("cannot make " + scorlas.string() + " executable", ec);
  // A run stages SCORLAS's preferences file beside it; the stand-in only looks whether it is there.
  if (!WriteFile(scorlas_folder / "pref.scr", "; SCORLAS preferences of the Tarmek32 demo\r\n"))
    return Fail("cannot write pref.scr");

  tarmek::ProgramState state;
  state.scorlas_path = scorlas.string();
  tarmek::OptionValues options;  // every repair on, SCORLAS's own defaults
  tarmek::FontSubstitutions fonts;
  fonts.Add("AdobeGaramondPro-SemiboldIta", "AdobeGaramondPro-SemiboldItalic");
  fonts.Add("MinionPro-SemiboldItalicCapt", "MinionPro-SemiboldItalicCaption");
  const std::string settings = tarmek::EncodeSettings(state, job.string(), false, options, fonts);
  if (!WriteFile(settings_folder / "tarmek32.dat", settings)) return Fail("cannot write the settings file");

  std::printf("%s\n", job.c_str());
  return 0;
}
