#include "cli/cli_help.h"

#include <cstring>
#include <sstream>

#include "options/option_model.h"
#include "workspace/program_version.h"

namespace tarmek::cli {

namespace {

constexpr const char* kProgram = "tarmek32-cli";
constexpr size_t kWidth = 79;        // the help's lines fit 80 columns
constexpr size_t kTextColumn = 24;  // where an option's text begins

// The options of the option table as the help shows them: the repair switches in table order, or
// SCORLAS's options in apply order with a line for each header/footer choice.
std::vector<OptionDoc> TableDocs(bool scorlas) {
  std::vector<OptionDoc> docs;
  auto add = [&docs](const OptionInfo& o) {
    if (o.command_line) docs.push_back({o.command_line, o.placeholder ? o.placeholder : "", o.help});
    for (const CommandLineChoice& c : o.choices)
      if (c.name) docs.push_back({c.name, "", c.help});
  };
  if (scorlas) {
    for (OptionId id : ApplyOrder()) add(Option(id));
  } else {
    for (const OptionInfo& o : OptionTable())
      if (!o.scorlas) add(o);
  }
  return docs;
}

std::vector<const char*> TableOptionNames(bool scorlas) {
  std::vector<const char*> names;
  for (const OptionDoc& d : TableDocs(scorlas)) names.push_back(d.name);
  return names;
}

std::vector<const char*> Joined(std::initializer_list<std::vector<const char*>> parts) {
  std::vector<const char*> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The options that repair and convert share.
std::vector<const char*> RunOptions() {
  return Joined({{"--out"},
                 TableOptionNames(false),
                 {"--substitute", "--no-substitution", "--jobs", "--settings", "--report", "--quiet", "--verbose",
                  "--pdf", "--allow-substitutes", "--standard"}});
}

// The options the help describes: the command line's own, then those of the option table.
const std::vector<OptionDoc>& OptionDocs() {
  static const std::vector<OptionDoc> docs = [] {
    std::vector<OptionDoc> all = {
      // repair and convert
      {"--out", "DIR",
       "the folder that receives the EPS files (default FOLDER); one that does not exist is made when "
       "its parent folder exists"},
      {"--substitute", "CUT=FULL", "substitute FULL for the cut font name CUT (repeatable)"},
      {"--no-substitution", "", "substitute no font name (the font dialog's Cancel)"},
      {"--jobs", "N",
       "0 to 64, 0 for one for every processor. repair: the worker threads that scan and repair the "
       "files (default: one for every processor). convert: split the SCORE files into N groups of "
       "neighbouring files and run a SCORLAS for each group at the same time (default 1); needs the "
       "naming repair; the first group that fails stops the others and nothing is delivered"},
      {"--settings", "FILE",
       "take the repair switches, the SCORLAS options, the SCORLAS path and the font substitutions from "
       "a settings file of the program (read only; an empty FILE means no settings); options given on "
       "the command line win"},
      {"--report", "json|text",
       "text (the default): the count line, then the output folder when it is not FOLDER; json: one "
       "JSON object on one line in its place"},
      {"--quiet", "", "no progress line and no closing text; messages still go to standard error"},
      {"--verbose", "", "a line for every file delivered, with the repairs applied to it"},
      {"--pdf", "",
       "also make NAME.pdf of every delivered file beside it, as the pdf command makes it; exit status 1 "
       "when any PDF could not be made"},
      {"--allow-substitutes", "",
       "(pdf, --pdf) make the PDF of a file that names a font that is not installed, with Ghostscript's "
       "substitute in its place (a warning says so). Without it such a file gets no PDF: \"FILE: the font "
       "X is not installed: no PDF made\", exit status 1"},
      {"--standard", "pdfa-2b|pdfx-3",
       "(pdf, --pdf) make PDF/A-2b (for archives: gray output intent from Ghostscript's default_gray.icc, "
       "XMP identification) or PDF/X-3 (for printers: CMYK output intent from Ghostscript's "
       "default_cmyk.icc, PDF 1.3, GTS_PDFXVersion and Trapped /False); both with every colour converted "
       "to gray and the TrimBox the page"},
      // convert
      {"--scorlas", "PATH", "SCORLAS.EXE or SCORLAS4.EXE (convert needs it, here or in --settings)"},
      {"--dos-runner", "CMD",
       "the terminal DOS emulator that runs a DOS SCORLAS (its words, then the program's file name, in "
       "the work folder). Without it: the command in TARMEK32_DOS_RUNNER, else emu2 when found on PATH, "
       "else dosemu -t (dosemu2, for a SCORLAS that needs DPMI, EMS or XMS). A SCORLAS that is not a DOS "
       "program is run directly"},
      {"--print-scr", "FILE",
       "take the SCORLAS options from a SCORE PRINT.SCR file as the options dialog imports it, over the "
       "settings file's; the SCORLAS options given here win over both"},
      {"--timeout", "SECONDS",
       "end SCORLAS when it has not finished within SECONDS of its start (1 to 86400): nothing is "
       "delivered, exit status 1. Default: no limit"},
      {"--stall-limit", "SECONDS",
       "without --timeout: end SCORLAS once the bottom row of its screen has stood still for SECONDS "
       "(0 to 86400; 0: wait for ever): nothing is delivered, exit status 1. Default: 600"},
      {"--print", "",
       "print every delivered file as it is delivered, as print sends it; the printer is checked before "
       "anything is converted; exit status 1 when any file failed to print"},
      {"--printer", "NAME",
       "the CUPS destination to print on (default: CUPS's default destination); convert: with --print"},
    };
    for (bool scorlas : {false, true})
      for (const OptionDoc& d : TableDocs(scorlas)) all.push_back(d);
    return all;
  }();
  return docs;
}

const std::vector<CommandDoc>& Docs() {
  static const std::vector<CommandDoc> docs = {
      {"repair",
       "repair [OPTIONS] FOLDER",
       "repairs the SCORE EPS files of FOLDER, as the window's \"Go!\" does with the EPS filter.",
       RunOptions(),
       {},
       {"# repair the SCORE EPS files of a folder, substituting a full font name for a cut one",
        "tarmek32-cli repair --substitute AdobeGaramondPro-SemiboldIta=AdobeGaramondPro-SemiboldItalic "
        "~/edition/eps"}},
      {"convert",
       "convert --scorlas PATH [OPTIONS] FOLDER [FILE...]",
       "converts the given SCORE files of FOLDER (every SCORE file of FOLDER when none is given) with "
       "SCORLAS, then repairs the EPS files when a repair switch is on, as the window's \"Go!\" does with "
       "the SCORE filter. With none of the SCORLAS options SCORLAS's own defaults are used.",
       Joined({{"--scorlas"},
               RunOptions(),
               {"--dos-runner", "--print-scr", "--timeout", "--stall-limit", "--print", "--printer"},
               TableOptionNames(true)}),
       {},
       {"# convert every SCORE file of a folder on A4 and put the repaired EPS files elsewhere",
        "tarmek32-cli convert --scorlas ~/score/SCORLAS.EXE --paper a4 --out ~/edition/eps ~/edition/mus"}},
      {"fonts",
       "fonts FILE",
       "writes the software fonts a SCORE EPS file uses, one line each, followed by (installed) or (NOT "
       "installed): the window's \"Font usage\" report. Exit status 1 for \"Not a SCORE EPS-file\".",
       {},
       {},
       {"# which software fonts a SCORE EPS file needs, and whether each is installed",
        "tarmek32-cli fonts ~/edition/eps/sonata.eps"}},
      {"pfa",
       "pfa FILE.pfb",
       "writes the PFA text of a PFB font on standard output, byte for byte as printing puts it into a "
       "job. Exit status 1 for a PFB that cannot be read whole.",
       {},
       {},
       {"# a PFB font as the PFA text that printing puts into a job",
        "tarmek32-cli pfa /usr/share/fonts/X11/Type1/P052-Roman.pfb > p052.pfa"}},
      {"print",
       "print [--printer NAME] FILE...",
       "sends each FILE as the window's \"Print\" sends it: raw PostScript, CR LF line ends, the installed "
       "Type 1 fonts it uses put in. Every message names its file; a file that fails does not stop the "
       "next. Exit status 1 when any file failed.",
       {"--printer"},
       {},
       {"# print two EPS files on the CUPS destination \"laser\"",
        "tarmek32-cli print --printer laser ~/edition/eps/sonata.eps ~/edition/eps/trio.eps"}},
      {"check",
       "check [--report json|text] [--tolerance PT] [--jobs N] FOLDER|FILE...",
       "measures what every SCORE EPS file of each FOLDER (and each FILE) really draws, with "
       "Ghostscript's bbox device and the installed Type 1 fonts the file names, and compares it with the "
       "file's declared %%BoundingBox: one line for every file whose drawing reaches out of its box by "
       "more than the tolerance (\"FILE: the drawing reaches 0.6 pt left of the box\"), that declares no "
       "box, or that cannot be measured; then the summary line. The measure page grows with the drawing "
       "up to 100000 pt across; ink at the edge of that is said to reach \"at least\" as far. A file that "
       "names a font that is not installed is measured with Ghostscript's substitute, said so (\"FILE: "
       "measured with a substitute for the font X (not installed)\") and counted as not measured exactly. "
       "Exit status 1 when any box does not hold its drawing or could not be measured exactly.",
       {},
       {{"--tolerance", "PT", "how far the drawing may reach out of the box, in points (default 0.5)"},
        {"--jobs", "N", "Ghostscript runs at once, 0 to 64 (default 0: one for every processor)"},
        {"--report", "json|text", "text (the default), or one JSON object with every file's boxes"}},
       {"# which repaired files still have ink outside their box",
        "tarmek32-cli check ~/edition/eps"}},
      {"pdf",
       "pdf [--out DIR | --book OUT.pdf [--page box|letter|a4|WxH]] [--standard pdfa-2b|pdfx-3] "
       "[--allow-substitutes] [--jobs N] FILE|FOLDER...",
       "makes NAME.pdf of every EPS FILE and of the SCORE EPS files of every FOLDER, beside each file or "
       "in DIR, with Ghostscript's pdfwrite: the page the size of the declared %%BoundingBox, the "
       "installed Type 1 fonts the file names (its DocumentFonts) embedded as printing puts them in, the "
       "Title (the file's %%Title, else its name), Creator (its %%Creator) and Producer (Tarmek32 with "
       "Ghostscript) in the document information and XMP. A file that names a font that is not installed "
       "gets no PDF (see --allow-substitutes). Each page is measured in the same Ghostscript run, and a "
       "drawing that reaches out of the box is warned of (\"FILE: the drawing reaches 1.4 pt right of the "
       "box: the PDF page cuts it off\"); the PDF is still made. One line per PDF made on standard output. "
       "Exit status 1 when any PDF could not be made.",
       {"--allow-substitutes", "--standard"},
       {{"--out", "DIR",
         "the folder for the PDFs (default: beside each file); one that does not exist is made when its "
         "parent folder exists"},
        {"--book", "OUT.pdf",
         "one PDF of all the pages instead, in the order of the operands (a folder's files by name), one "
         "bookmark per page named by its title, the book's Title its file name; no book at all (exit "
         "status 1) when a page cannot be read or made, or names a font that is not installed, and the "
         "line says which"},
        {"--page", "box|letter|a4|WxH",
         "(with --book) box (the default): each page the size of its own box; letter, a4 or WIDTHxHEIGHT "
         "in points: every page that paper, with each EPS at the coordinates SCORE gave it, so that the "
         "staves line up from page to page"},
        {"--jobs", "N", "Ghostscript runs at once, 0 to 64 (default 0: one for every processor)"}},
       {"# PDFs of a folder's repaired EPS files, in a folder of their own",
        "tarmek32-cli pdf --out ~/edition/pdf ~/edition/eps",
        "# the edition as one PDF/X-3 on A4 for the printer",
        "tarmek32-cli pdf --book ~/edition/edition.pdf --page a4 --standard pdfx-3 ~/edition/eps"}},
      {"thumbnail",
       "thumbnail -s SIZE IN OUT.png",
       "writes the page of the EPS file IN as the PNG picture OUT.png, SIZE pixels on its longer side, drawn "
       "by Ghostscript as the page window draws it (-dSAFER, with a time and a memory limit, the installed "
       "Type 1 fonts put in) over the declared %%BoundingBox: the package's thumbnailer, with which file "
       "managers show the page. An OUT.png that stands there is replaced whole. Exit status 1 when no page "
       "could be drawn.",
       {},
       {{"-s, --size", "SIZE", "the longer side of the picture, 1 to 4096 pixels"}},
       {"# the page of an EPS file as a picture of 256 pixels", "tarmek32-cli thumbnail -s 256 ~/edition/eps/sonata.eps sonata.png"}},
  };
  return docs;
}

// The words of `text` in lines of at most `width` characters, each line but the first after `indent`.
std::string Wrap(const std::string& text, size_t first_column, size_t indent) {
  std::istringstream words(text);
  std::string out, word;
  size_t column = first_column;
  bool line_start = true;
  while (words >> word) {
    if (!line_start && column + 1 + word.size() > kWidth) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
      line_start = true;
    }
    if (!line_start) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    line_start = false;
  }
  return out;
}

// "  --out DIR             the folder ...", its text wrapped under its own column.
std::string OptionLine(const std::string& left, const std::string& text) {
  std::string line = "  " + left;
  if (line.size() + 2 > kTextColumn) line += "  ";
  else line += std::string(kTextColumn - line.size(), ' ');
  return line + Wrap(text, line.size(), kTextColumn) + "\n";
}

std::string OptionLine(const OptionDoc& o) {
  std::string left = o.name;
  if (*o.placeholder) left += std::string(" ") + o.placeholder;
  return OptionLine(left, o.text);
}

std::string Paragraph(const std::string& text) { return Wrap(text, 0, 0) + "\n"; }

std::string UsageLines() {
  std::string text;
  bool first = true;
  for (const CommandDoc& c : Docs()) {
    text += std::string(first ? "Usage: " : "  or:  ") + kProgram + " " + c.synopsis + "\n";
    first = false;
  }
  text += std::string("  or:  ") + kProgram + " COMMAND --help\n";
  text += std::string("  or:  ") + kProgram + " --help | --version\n";
  return text;
}

std::string OptionsOf(const std::vector<const char*>& names) {
  std::string text;
  for (const char* name : names)
    if (const OptionDoc* o = FindOptionDoc(name)) text += OptionLine(*o);
  return text;
}

std::string OptionsOf(const std::vector<OptionDoc>& options) {
  std::string text;
  for (const OptionDoc& o : options) text += OptionLine(o);
  return text;
}

const char* const kHelpLine = "show this help and exit";

}  // namespace

const std::vector<CommandDoc>& CommandDocs() { return Docs(); }

const CommandDoc* FindCommandDoc(const std::string& name) {
  for (const CommandDoc& c : Docs())
    if (name == c.name) return &c;
  return nullptr;
}

const OptionDoc* FindOptionDoc(const std::string& name) {
  for (const OptionDoc& o : OptionDocs())
    if (name == o.name) return &o;
  return nullptr;
}

std::string HelpText() {
  std::string text = UsageLines();
  text += Paragraph(
      "Converts SCORE files to EPS with SCORLAS and repairs the EPS files, prints them and reports on their "
      "fonts, as the window tarmek32 does, from a shell.");
  text += "\nCommands:\n";
  for (const CommandDoc& c : Docs()) text += OptionLine(c.name, c.about);
  text += "\nOptions of repair and convert:\n";
  const CommandDoc& convert = *FindCommandDoc("convert");
  const CommandDoc& repair = *FindCommandDoc("repair");
  text += OptionsOf(repair.options);
  text += "\nOptions of convert:\n";
  std::vector<const char*> convert_only;
  for (const char* name : convert.options) {
    bool elsewhere = false;  // shared with repair, or one of SCORLAS's, shown below
    for (const char* r : Joined({repair.options, TableOptionNames(true)}))
      elsewhere = elsewhere || std::strcmp(r, name) == 0;
    if (!elsewhere) convert_only.push_back(name);
  }
  text += OptionsOf(convert_only);
  text += "\nSCORLAS's options (convert; with none of them SCORLAS's own defaults are used):\n";
  text += OptionsOf(TableOptionNames(true));
  for (const CommandDoc& c : Docs()) {
    if (c.own_options.empty()) continue;
    text += std::string("\nOptions of ") + c.name + ":\n";
    text += OptionsOf(c.own_options);
  }
  text += "\nEvery command:\n";
  text += OptionLine("-h, --help", kHelpLine);
  text += "\nThe program alone:\n";
  text += OptionLine("-V, --version", "show the version and exit");
  text += "\n";
  text += Paragraph(
      "Options may stand anywhere after the command, as --name VALUE or --name=VALUE; -- ends the options. "
      "Messages go to standard error, each line beginning with \"tarmek32-cli: \"; results and the closing "
      "report go to standard output. A FILE of fonts, print, check and pdf may be -, standard input (pdf - "
      "writes the PDF on standard output). A folder with nothing to do says so and ends with status 0. "
      "Interrupted (Ctrl-C, SIGTERM), a run stops before its next file, cleans up and ends by that signal.");
  text += "\n" + Paragraph("Exit status: 0 the command ended normally; 1 it failed (a file, folder or printer "
                           "that cannot be used, a write error on standard output or error); 2 a usage error or "
                           "a refused value; 128+N ended by signal N (130 for Ctrl-C).");
  text += "\n'tarmek32-cli COMMAND --help' tells more of each command.\n";
  text += "\n" + BugReportLines();
  return text;
}

std::string CommandHelpText(const CommandDoc& c) {
  std::string text = std::string("Usage: ") + kProgram + " " + c.synopsis + "\n";
  text += Paragraph(std::string(1, static_cast<char>(c.about[0] - 'a' + 'A')) + (c.about + 1));
  text += "\nOptions:\n";
  text += OptionsOf(c.options);
  text += OptionsOf(c.own_options);
  text += OptionLine("-h, --help", kHelpLine);
  text += "\nExample:\n";
  for (const char* line : c.example) text += std::string("  ") + line + "\n";
  return text;
}

std::string VersionText() { return GnuVersionText(kProgram); }

std::string TryHelpLine(const std::string& command) {
  const std::string what = FindCommandDoc(command) ? std::string(kProgram) + " " + command : kProgram;
  return "Try '" + what + " --help' for more information.";
}

bool AsksForHelp(const std::vector<std::string>& argv, size_t from) {
  for (size_t i = from; i < argv.size(); ++i) {
    if (argv[i] == "--") return false;
    if (argv[i] == "--help" || argv[i] == "-h") return true;
  }
  return false;
}

}  // namespace tarmek::cli
