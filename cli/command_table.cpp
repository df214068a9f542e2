/*
 * Builds the table of commands that the rest of the command line reads: MakeCommands fills one
 * CommandRow per command, Commands keeps the finished list, and FindCommand and
 * CommandRow::FindOption search it. An option row carries a reader that writes into Arguments;
 * some readers refuse a bad value at once, others only store the text for the command's finish
 * check, which looks at the arguments as a whole before run gets them. Rows for repair, convert
 * and part of pdf and print are picked from shared lists, so one option keeps one wording. The
 * list must be complete before a command is looked up, which is why lookups of sibling commands
 * sit inside lambdas.
 */
#include "cli/command_table.h"

#include <algorithm>
#include <cstdlib>

#include "cli/cli_args.h"
#include "cli/cli_fonts.h"
#include "cli/cli_ghostscript.h"
#include "cli/cli_run.h"
#include "cli/cli_thumbnail.h"
#include "cli/stdin_copy.h"
#include "fonts_output/pdf_book.h"
#include "fonts_output/pdf_document.h"
#include "options/option_model.h"

namespace tarmek::cli {

namespace {

// A reader that only keeps the value: repair's and convert's values are checked once every option is
// read (FinishRunArguments), so that a wrong option anywhere is told before a wrong value.
OptionReader Keep(std::function<void(Arguments&, const std::string&)> store) {
  // The returned reader owns the store function, since it lives on in the option rows long after
  // Keep has returned. It reports success whatever the value is, so a row built with Keep depends
  // on a later step to refuse bad text.
  return [store = std::move(store)](Arguments& a, const std::string& v) -> Status {
    store(a, v);
    return Status();
  };
}

// The options of repair and convert that are the command line's own (not the option table's).
const std::vector<OptionRow>& OwnRunOptions() {
  // Built on the first call and kept until the program ends. It is a stock to pick from by name
  // with RunOptions, so the order of the rows here does not reach a command; the order of the
  // names passed does.
  static const std::vector<OptionRow> rows = {
      {"--out", "DIR",
       "the folder that receives the EPS files (default FOLDER); one that does not exist is made when "
       "its parent folder exists",
       Keep([](Arguments& a, const std::string& v) { a.out = v; })},
      {"--substitute", "CUT=FULL", "substitute FULL for the cut font name CUT (repeatable)",
       Keep([](Arguments& a, const std::string& v) {
         // The first "=" splits the value, so "A=B=C" gives the pair "A" and "B=C". Without any
         // "=" the whole value becomes the first half and the second is empty. Pairs are appended,
         // which is what makes the option repeatable, where the other rows overwrite their field.
         auto eq = v.find('=');
         a.substitutes.emplace_back(v.substr(0, eq), eq == std::string::npos ? "" : v.substr(eq + 1));
       })},
      {"--no-substitution", "", "substitute no font name (the font dialog's Cancel)",
       Keep([](Arguments& a, const std::string&) { a.no_substitution = true; })},
      {"--jobs", "N",
       "0 to 64, 0 for one for every processor. repair: the worker threads that scan and repair the "
       "files (default: one for every processor). convert: split the SCORE files into N groups of "
       "neighbouring files and run a SCORLAS for each group at the same time (default 1); needs the "
       "naming repair; the first group that fails stops the others and nothing is delivered",
       Keep([](Arguments& a, const std::string& v) { a.jobs_text = v; })},
      // An empty FILE: no settings.
      {"--settings", "FILE",
       "take the repair switches, the SCORLAS options, the SCORLAS path and the font substitutions from "
       "a settings file of the program (read only; an empty FILE means no settings); options given on "
       "the command line win",
       Keep([](Arguments& a, const std::string& v) { a.settings = v; }), nullptr, true},
      {"--report", "json|text",
       "text (the default): the count line, then the output folder when it is not FOLDER; json: one "
       "JSON object on one line in its place",
       Keep([](Arguments& a, const std::string& v) { a.report_text = v; })},
      {"--quiet", "", "no progress line and no closing text; messages still go to standard error",
       Keep([](Arguments& a, const std::string&) { a.quiet = true; })},
      {"--verbose", "", "a line for every file delivered, with the repairs applied to it",
       Keep([](Arguments& a, const std::string&) { a.verbose = true; })},
      {"--pdf", "",
       "also make NAME.pdf of every delivered file beside it, as the pdf command makes it; exit status 1 "
       "when any PDF could not be made",
       Keep([](Arguments& a, const std::string&) { a.pdf = true; })},
      {"--allow-substitutes", "",
       "(pdf, --pdf) make the PDF of a file that names a font that is not installed, with Ghostscript's "
       "substitute in its place (a warning says so). Without it such a file gets no PDF: \"FILE: the font "
       "X is not installed: no PDF made\", exit status 1",
       Keep([](Arguments& a, const std::string&) { a.allow_substitutes = true; })},
      {"--standard", "pdfa-2b|pdfx-3",
       "(pdf, --pdf) make PDF/A-2b (for archives: gray output intent from Ghostscript's default_gray.icc, "
       "XMP identification) or PDF/X-3 (for printers: CMYK output intent from Ghostscript's "
       "default_cmyk.icc, PDF 1.3, GTS_PDFXVersion and Trapped /False); both with every colour converted "
       "to gray and the TrimBox the page",
       Keep([](Arguments& a, const std::string& v) { a.standard_text = v; })},
      // convert
      {"--scorlas", "PATH", "SCORLAS.EXE or SCORLAS4.EXE (convert needs it, here or in --settings)",
       Keep([](Arguments& a, const std::string& v) { a.scorlas = v; })},
      {"--dos-runner", "CMD",
       "the terminal DOS emulator that runs a DOS SCORLAS (its words, then the program's file name, in "
       "the work folder). Without it: the command in TARMEK32_DOS_RUNNER, else emu2 when found on PATH, "
       "else dosemu -t (dosemu2, for a SCORLAS that needs DPMI, EMS or XMS). A SCORLAS that is not a DOS "
       "program is run directly",
       Keep([](Arguments& a, const std::string& v) { a.dos_runner = v; })},
      {"--print-scr", "FILE",
       "take the SCORLAS options from a SCORE PRINT.SCR file as the options dialog imports it, over the "
       "settings file's; the SCORLAS options given here win over both",
       Keep([](Arguments& a, const std::string& v) { a.print_scr = v; })},
      {"--timeout", "SECONDS",
       "end SCORLAS when it has not finished within SECONDS of its start (1 to 86400): nothing is "
       "delivered, exit status 1. Default: no limit",
       Keep([](Arguments& a, const std::string& v) { a.timeout = v; })},
      {"--stall-limit", "SECONDS",
       "without --timeout: end SCORLAS once the bottom row of its screen has stood still for SECONDS "
       "(0 to 86400; 0: wait for ever): nothing is delivered, exit status 1. Default: 600",
       Keep([](Arguments& a, const std::string& v) { a.stall_limit = v; })},
      {"--print", "",
       "print every delivered file as it is delivered, as print sends it; the printer is checked before "
       "anything is converted; exit status 1 when any file failed to print",
       Keep([](Arguments& a, const std::string&) { a.print = true; })},
      {"--printer", "NAME",
       "the CUPS destination to print on (default: CUPS's default destination); convert: with --print",
       Keep([](Arguments& a, const std::string& v) { a.printer = v; })},
  };
  return rows;
}

// The command line's own options of repair and convert by their names, in that order.
std::vector<OptionRow> RunOptions(std::initializer_list<const char*> names) {
  // The names drive the outer loop, so the result follows their order and not that of the stock. A
  // name that matches no row adds nothing and raises no error, so a misspelt name here silently
  // loses the option.
  std::vector<OptionRow> rows;
  for (const char* name : names)
    for (const OptionRow& o : OwnRunOptions())
      if (std::string(o.name) == name) rows.push_back(o);
  return rows;
}

// The option of that name among them, read by `read` instead (the same option as another command reads
// it).
OptionRow RunOption(const char* name, OptionReader read) {
  // The name must be one that OwnRunOptions holds: for any other the list is empty, and front() of
  // an empty vector is undefined.
  OptionRow row = RunOptions({name}).front();
  // Only the copy gets the new reader. The row in the stock keeps its own, so repair and convert
  // go on reading the option as before, while name, placeholder and help text stay the same.
  row.read = std::move(read);
  return row;
}

// The options of the option table, from its rows: the repair switches in table order, or SCORLAS's
// options in apply order with a row for each header/footer choice. Each keeps its value for BuildJob
// (a field's or the paper's text, nothing more for a box or a repair switch, the choice's mode).
std::vector<OptionRow> TableOptions(bool scorlas) {
  std::vector<OptionRow> rows;
  // Adds the rows of one table entry: one when it has a command line name, and one more for each
  // of its named choices. An entry with neither adds nothing.
  auto add = [&rows](const OptionInfo& o) {
    // The readers run long after this loop, so they capture the slot number by value and not a
    // reference to the entry. It is the same slot of Arguments::options for the entry's own row
    // and for its choices.
    const size_t at = Index(o.id);
    // A null command_line means the entry has no row of its own. A null placeholder becomes ""
    // because OptionRow::TakesValue dereferences the pointer; "" then marks an option that takes
    // no value.
    if (o.command_line)
      rows.push_back({o.command_line, o.placeholder ? o.placeholder : "", o.help,
                      Keep([at](Arguments& a, const std::string& v) { a.options[at] = {{v, 0}}; })});
    // Each named choice is a flag of its own that stores its mode with an empty text. Since the
    // choices of one entry share a slot, a later store replaces an earlier one: two of them given
    // together do not add up.
    for (const CommandLineChoice& c : o.choices)
      if (c.name)
        rows.push_back({c.name, "", c.help, Keep([at, mode = c.mode](Arguments& a, const std::string&) {
                          a.options[at] = {{"", mode}};
                        })});
  };
  // The SCORLAS rows come in the order ApplyOrder gives its ids, each looked up with Option.
  if (scorlas) {
    for (OptionId id : ApplyOrder()) add(Option(id));
  } else {
    // The other rows keep the order of the table itself, with the SCORLAS entries filtered out.
    for (const OptionInfo& o : OptionTable())
      if (!o.scorlas) add(o);
  }
  return rows;
}

// Concatenates the lists in the order given, which becomes the order of the command's options. The
// rows are copied, since the elements of an initializer_list are const and cannot be moved from.
// Duplicates are not removed; FindOption would find the first.
std::vector<OptionRow> Joined(std::initializer_list<std::vector<OptionRow>> parts) {
  std::vector<OptionRow> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The options that repair and convert share.
std::vector<OptionRow> SharedRunOptions() {
  // Repair uses this list as it is and convert places it between its own options, so a row added
  // here appears in both. --out is picked apart from the rest to stand before the repair switches.
  return Joined({RunOptions({"--out"}), TableOptions(false),
                 RunOptions({"--substitute", "--no-substitution", "--jobs", "--settings", "--report", "--quiet",
                             "--verbose", "--pdf", "--allow-substitutes", "--standard"})});
}

// Has the signature of CommandRow::unknown, so rows without a special wording use it directly.
std::string UnknownOption(const std::string& name) { return "unknown option " + name; }

// The words of an option's refusal: "--jobs takes a whole number ..., not x".
Failure Refused(const std::string& takes, const std::string& value) { return Fail(takes + ", not " + value); }

// --jobs of check and pdf: a whole number from 0 to kMaxJobs, read at once.
Status ReadGhostscriptJobs(Arguments& a, const std::string& value) {
  // At most three digits are let through, so std::stoi below can neither throw nor overflow. An
  // empty value, a sign, a space or a fourth digit makes this false; leading zeros pass, so "007"
  // is 7.
  const bool digits = !value.empty() && value.size() <= 3 && value.find_first_not_of("0123456789") == std::string::npos;
  a.jobs_text = value;
  // -1 stands for text that is not a number. It falls under the range check that follows, so "x",
  // "-1" and "1000" are refused with the same words as a number that is too large.
  a.jobs = digits ? std::stoi(value) : -1;
  if (a.jobs < 0 || a.jobs > kMaxJobs)
    return Refused("--jobs takes a whole number from 0 (one for every processor) to " + std::to_string(kMaxJobs),
                   value);
  return Status();
}

// A number of points: digits with at most one ".", from 0 to 1000.
std::optional<double> ReadPoints(const std::string& text) {
  // Restricting the characters keeps out signs, exponents, hexadecimal, "inf" and "nan", which
  // strtod would otherwise accept. A point may come first or last, so ".5" and "5." pass, while
  // "." alone, "1.2.3" and anything longer than 10 characters do not.
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789.") != std::string::npos ||
      std::count(text.begin(), text.end(), '.') > 1 || text == ".")
    return std::nullopt;
  const double v = std::strtod(text.c_str(), nullptr);
  // Both ends belong to the range: "0" and "1000" are read, "1000.5" is not. Written as a negated
  // range, the test would refuse a NaN too, since comparisons with NaN are false.
  if (!(v >= 0 && v <= 1000)) return std::nullopt;
  return v;
}

// The checks of check and pdf once their options are read.
Status FinishGhostscript(Arguments& a, const char* command) {
  // Compared as a std::string because == on two const char* would compare addresses and not the
  // text.
  const bool pdf = std::string(command) == "pdf";
  // The order of these checks decides which error is told when several apply. This one and the
  // next concern pdf alone, as check has no option that sets page, book or out.
  if (a.page && !a.book) return Fail("--page goes with --book");
  if (a.book && a.out) return Fail("--book names its file: --out goes without it");
  if (a.operands.empty()) return Fail(std::string(command) + " takes at least one FILE or FOLDER");
  // Standard input can be read to its end just once, so a second operand for it would find nothing
  // left.
  const long from_stdin = std::count(a.operands.begin(), a.operands.end(), kStdinOperand);
  if (from_stdin > 1) return Fail("- (standard input) can be given once");
  // A lone PDF of standard input goes to standard output, which leaves no room for a second file
  // or an output folder. With --book the PDF has a file name, so "pdf --book b.pdf - a.eps" passes
  // where "pdf - a.eps" is refused.
  if (from_stdin == 1 && pdf && !a.book && (a.operands.size() > 1 || a.out))
    return Fail("pdf - writes the PDF on standard output: give - alone, without --out");
  return Status();
}

// The wording for an option of one of check and pdf given to the other.
std::function<std::string(const std::string&)> NotOptionOf(const char* command, const char* other) {
  // The sibling is looked up when the error is made, not here. NotOptionOf runs inside
  // MakeCommands, while the static list in Commands is still being initialised, and entering that
  // initialisation again from the same thread is undefined. The captured pointers must outlive the
  // row, which string literals do.
  return [command, other](const std::string& name) {
    const CommandRow* sibling = FindCommand(other);
    // When the other command takes the option, the command's name is added: --tolerance given to
    // pdf yields "unknown option --tolerance for pdf". A name that neither knows stays "unknown
    // option --foo".
    return UnknownOption(name) + (sibling && sibling->FindOption(name) ? std::string(" for ") + command : "");
  };
}

// Demands the exact number, so too few and too many operands get the same error text.
Status OperandCount(const Arguments& a, size_t count, const char* error) {
  if (a.operands.size() != count) return Fail(error);
  return Status();
}

// This object is initialised with the other globals of the program and copied into the print row
// by MakeCommands. Commands must therefore not be called from the initialiser of a global
// elsewhere, which could run before it.
const OptionReader kReadPrinter = [](Arguments& a, const std::string& v) -> Status {
  a.printer = v;
  return Status();
};

// The order of the push_back calls is the order of Commands. Designated initialisers must name the
// members in the order CommandRow declares them; a member left out takes its default, such as no
// options, or false for unknown_after_options. Nothing that runs directly in this function may
// call Commands or FindCommand; only the lambdas, which run later, may.
std::vector<CommandRow> MakeCommands() {
  std::vector<CommandRow> rows;
  rows.push_back({
      .name = "repair",
      .synopsis = "repair [OPTIONS] FOLDER",
      .about = "repairs the SCORE EPS files of FOLDER, as the window's \"Go!\" does with the EPS filter.",
      .options = SharedRunOptions(),
      .example = {"# repair the SCORE EPS files of a folder, substituting a full font name for a cut one",
                  "tarmek32-cli repair --substitute AdobeGaramondPro-SemiboldIta=AdobeGaramondPro-SemiboldItalic "
                  "~/edition/eps"},
      .unknown =
          [](const std::string& name) {
            // Convert takes all that repair takes, so a name found there but refused here is one
            // of convert's additions: --timeout gives "--timeout is an option of convert only".
            // The null test covers a table without a convert row.
            const CommandRow* convert = FindCommand("convert");
            return convert && convert->FindOption(name) ? name + " is an option of convert only" : UnknownOption(name);
          },
      .finish = [](Arguments& a) { return FinishRunArguments(a, JobKind::kRepair); },
      .run = RunJobCommand,
  });
  // Shares its run function and finish check with repair; the JobKind passed to FinishRunArguments
  // tells the two apart. TableOptions(true) comes last, so the SCORLAS options close the list.
  rows.push_back({
      .name = "convert",
      .synopsis = "convert --scorlas PATH [OPTIONS] FOLDER [FILE...]",
      .about = "converts the given SCORE files of FOLDER (every SCORE file of FOLDER when none is given) with "
               "SCORLAS, then repairs the EPS files when a repair switch is on, as the window's \"Go!\" does with "
               "the SCORE filter. With none of the SCORLAS options SCORLAS's own defaults are used.",
      .options = Joined({RunOptions({"--scorlas"}), SharedRunOptions(),
                         RunOptions({"--dos-runner", "--print-scr", "--timeout", "--stall-limit", "--print",
                                     "--printer"}),
                         TableOptions(true)}),
      .example = {"# convert every SCORE file of a folder on A4 and put the repaired EPS files elsewhere",
                  "tarmek32-cli convert --scorlas ~/score/SCORLAS.EXE --paper a4 --out ~/edition/eps ~/edition/mus"},
      .unknown = UnknownOption,
      .finish = [](Arguments& a) { return FinishRunArguments(a, JobKind::kConvert); },
      .run = RunJobCommand,
  });
  // With no option rows, any option name at all ends in the unknown error.
  rows.push_back({
      .name = "fonts",
      .synopsis = "fonts FILE",
      .about = "writes the software fonts a SCORE EPS file uses, one line each, followed by (installed) or (NOT "
               "installed): the window's \"Font usage\" report. Exit status 1 for \"Not a SCORE EPS-file\".",
      .example = {"# which software fonts a SCORE EPS file needs, and whether each is installed",
                  "tarmek32-cli fonts ~/edition/eps/sonata.eps"},
      .unknown = UnknownOption,
      .finish = [](Arguments& a) { return OperandCount(a, 1, "fonts takes one FILE"); },
      .run = RunFonts,
  });
  rows.push_back({
      .name = "pfa",
      .synopsis = "pfa FILE.pfb",
      .about = "writes the PFA text of a PFB font on standard output, byte for byte as printing puts it into a "
               "job. Exit status 1 for a PFB that cannot be read whole.",
      .example = {"# a PFB font as the PFA text that printing puts into a job",
                  "tarmek32-cli pfa /usr/share/fonts/X11/Type1/P052-Roman.pfb > p052.pfa"},
      .unknown = UnknownOption,
      .finish = [](Arguments& a) { return OperandCount(a, 1, "pfa takes one FILE.pfb"); },
      .run = RunPfa,
  });
  // The printer option keeps the name and help text it has in convert, because RunOption replaces
  // nothing but the reader.
  rows.push_back({
      .name = "print",
      .synopsis = "print [--printer NAME] FILE...",
      .about = "sends each FILE as the window's \"Print\" sends it: raw PostScript, CR LF line ends, the installed "
               "Type 1 fonts it uses put in. Every message names its file; a file that fails does not stop the "
               "next. Exit status 1 when any file failed.",
      .options = {RunOption("--printer", kReadPrinter)},
      .example = {"# print two EPS files on the CUPS destination \"laser\"",
                  "tarmek32-cli print --printer laser ~/edition/eps/sonata.eps ~/edition/eps/trio.eps"},
      .unknown = UnknownOption,
      .unknown_after_options = true,
      .finish = [](Arguments& a) -> Status {
        // The row limits neither the number of files nor their kind; just an empty list and a
        // repeated standard input are turned away before RunPrint starts.
        if (a.operands.empty()) return Fail("print takes at least one FILE");
        if (std::count(a.operands.begin(), a.operands.end(), kStdinOperand) > 1)
          return Fail("- (standard input) can be given once");
        return Status();
      },
      .run = RunPrint,
  });
  // The options --jobs and --report exist for repair and convert as well, but stand here as own
  // rows: the help text and the default differ, and these readers refuse a bad value at once where
  // the shared ones only store it.
  rows.push_back({
      .name = "check",
      .synopsis = "check [--report json|text] [--tolerance PT] [--jobs N] FOLDER|FILE...",
      .about = "measures what every SCORE EPS file of each FOLDER (and each FILE) really draws, with "
               "Ghostscript's bbox device and the installed Type 1 fonts the file names, and compares it with the "
               "file's declared %%BoundingBox: one line for every file whose drawing reaches out of its box by "
               "more than the tolerance (\"FILE: the drawing reaches 0.6 pt left of the box\"), that declares no "
               "box, or that cannot be measured; then the summary line. The measure page grows with the drawing "
               "up to 100000 pt across; ink at the edge of that is said to reach \"at least\" as far. A file that "
               "names a font that is not installed is measured with Ghostscript's substitute, said so (\"FILE: "
               "measured with a substitute for the font X (not installed)\") and counted as not measured exactly. "
               "Exit status 1 when any box does not hold its drawing or could not be measured exactly.",
      .own_options =
          {{"--tolerance", "PT", "how far the drawing may reach out of the box, in points (default 0.5)",
            [](Arguments& a, const std::string& v) -> Status {
              // An empty optional means the text was refused, which differs from a tolerance of 0,
              // a valid value. The field is written only after that test, so a refused value
              // leaves the earlier tolerance in place.
              const std::optional<double> points = ReadPoints(v);
              if (!points) return Refused("--tolerance takes a number of points from 0 to 1000", v);
              a.tolerance = *points;
              return Status();
            }},
           {"--jobs", "N", "Ghostscript runs at once, 0 to 64 (default 0: one for every processor)",
            ReadGhostscriptJobs},
           {"--report", "json|text", "text (the default), or one JSON object with every file's boxes",
            [](Arguments& a, const std::string& v) -> Status {
              // The text is stored before it is judged, so it is set even when the value is
              // refused; report changes for the two accepted words alone. The match is exact, so
              // "JSON" is refused.
              a.report_text = v;
              if (v == "json") a.report = ReportFormat::kJson;
              else if (v == "text") a.report = ReportFormat::kText;
              else return Refused("--report takes json or text", v);
              return Status();
            }}},
      .example = {"# which repaired files still have ink outside their box", "tarmek32-cli check ~/edition/eps"},
      .unknown = NotOptionOf("check", "pdf"),
      .finish = [](Arguments& a) { return FinishGhostscript(a, "check"); },
      .run = RunCheck,
  });
  // Two rows come from the shared stock and the rest are its own. --out borrows the shared reader
  // but has its own text, since its default here is the folder of each file and not one FOLDER.
  rows.push_back({
      .name = "pdf",
      .synopsis = "pdf [--out DIR | --book OUT.pdf [--page box|letter|a4|WxH]] [--standard pdfa-2b|pdfx-3] "
                  "[--allow-substitutes] [--jobs N] FILE|FOLDER...",
      .about = "makes NAME.pdf of every EPS FILE and of the SCORE EPS files of every FOLDER, beside each file or "
               "in DIR, with Ghostscript's pdfwrite: the page the size of the declared %%BoundingBox, the "
               "installed Type 1 fonts the file names (its DocumentFonts) embedded as printing puts them in, the "
               "Title (the file's %%Title, else its name), Creator (its %%Creator) and Producer (Tarmek32 with "
               "Ghostscript) in the document information and XMP. A file that names a font that is not installed "
               "gets no PDF (see --allow-substitutes). Each page is measured in the same Ghostscript run, and a "
               "drawing that reaches out of the box is warned of (\"FILE: the drawing reaches 1.4 pt right of the "
               "box: the PDF page cuts it off\"); the PDF is still made. One line per PDF made on standard output. "
               "Exit status 1 when any PDF could not be made.",
      .options = {RunOptions({"--allow-substitutes"}).front(),
                  RunOption("--standard",
                         [](Arguments& a, const std::string& v) -> Status {
                           // The lookup serves only as a test here; what is kept is the text, in
                           // the same field that repair and convert fill. Unlike theirs, it is
                           // known to name a standard once this reader has succeeded.
                           if (!PdfStandardNamed(v)) return Refused("--standard takes pdfa-2b or pdfx-3", v);
                           a.standard_text = v;
                           return Status();
                         })},
      .own_options =
          {{"--out", "DIR",
            "the folder for the PDFs (default: beside each file); one that does not exist is made when its "
            "parent folder exists",
            RunOptions({"--out"}).front().read},
           {"--book", "OUT.pdf",
            "one PDF of all the pages instead, in the order of the operands (a folder's files by name), one "
            "bookmark per page named by its title, the book's Title its file name; no book at all (exit "
            "status 1) when a page cannot be read or made, or names a font that is not installed, and the "
            "line says which",
            [](Arguments& a, const std::string& v) -> Status {
              // Any text is accepted here; how --book fits with --out, --page and standard input
              // can be judged only in FinishGhostscript, since the options may come in any order.
              a.book = v;
              return Status();
            }},
           {"--page", "box|letter|a4|WxH",
            "(with --book) box (the default): each page the size of its own box; letter, a4 or WIDTHxHEIGHT "
            "in points: every page that paper, with each EPS at the coordinates SCORE gave it, so that the "
            "staves line up from page to page",
            [](Arguments& a, const std::string& v) -> Status {
              // Tested before it is stored, so page holds a paper that BookPaperNamed knows or
              // nothing. Whether --book was given too is left to the finish check.
              if (!BookPaperNamed(v))
                return Refused("--page takes box, letter, a4 or WIDTHxHEIGHT in points (such as 612x792)", v);
              a.page = v;
              return Status();
            }},
           {"--jobs", "N", "Ghostscript runs at once, 0 to 64 (default 0: one for every processor)",
            ReadGhostscriptJobs}},
      .example = {"# PDFs of a folder's repaired EPS files, in a folder of their own",
                  "tarmek32-cli pdf --out ~/edition/pdf ~/edition/eps",
                  "# the edition as one PDF/X-3 on A4 for the printer",
                  "tarmek32-cli pdf --book ~/edition/edition.pdf --page a4 --standard pdfx-3 ~/edition/eps"},
      .unknown = NotOptionOf("pdf", "check"),
      .finish = [](Arguments& a) { return FinishGhostscript(a, "pdf"); },
      .run = RunPdf,
  });
  // The row sets both a short name and takes_empty: an empty size is handed to the reader and
  // refused by the finish check, so that its errors can speak of -s, the form the synopsis shows,
  // and not of --size.
  rows.push_back({
      .name = "thumbnail",
      .synopsis = "thumbnail -s SIZE IN OUT.png",
      .about = "writes the page of the EPS file IN as the PNG picture OUT.png, SIZE pixels on its longer side, drawn "
               "by Ghostscript as the page window draws it (-dSAFER, with a time and a memory limit, the installed "
               "Type 1 fonts put in) over the declared %%BoundingBox: the package's thumbnailer, with which file "
               "managers show the page. An OUT.png that stands there is replaced whole. Exit status 1 when no page "
               "could be drawn.",
      .own_options = {{"--size", "SIZE", "the longer side of the picture, 1 to 4096 pixels",
                       [](Arguments& a, const std::string& v) -> Status {
                         // Only the text is kept, so that the finish check can tell an option not
                         // given from one given empty.
                         a.size_text = v;
                         return Status();
                       },
                       "-s", true}},
      .example = {"# the page of an EPS file as a picture of 256 pixels",
                  "tarmek32-cli thumbnail -s 256 ~/edition/eps/sonata.eps sonata.png"},
      .unknown = UnknownOption,
      .finish = [](Arguments& a) -> Status {
        // Tested before the dereference on the next line, which needs a value to be there.
        if (!a.size_text) return Fail("thumbnail needs -s SIZE");
        const std::string& t = *a.size_text;
        if (t.empty()) return Fail("-s needs a value");
        // Four digits at most keep atoi far from overflow. "0256" passes and is read as 256, while
        // "-5", "2.5" and "10000" count as no number.
        const bool digits = t.size() <= 4 && t.find_first_not_of("0123456789") == std::string::npos;
        // 0 stands for unusable text. As the smallest size is 1, the range check refuses it
        // together with a literal "0", quoting the text as it was typed.
        a.size = digits ? std::atoi(t.c_str()) : 0;
        if (a.size < 1 || a.size > kMaxThumbnailSize)
          return Refused("-s takes a whole number of pixels from 1 to " + std::to_string(kMaxThumbnailSize), t);
        // Checked after the size, so a command line with both mistakes is told of the size first.
        if (a.operands.size() != 2) return Fail("thumbnail takes IN and OUT");
        return Status();
      },
      .run = RunThumbnail,
  });
  return rows;
}

}  // namespace

// Compares the whole name, without abbreviations, and searches the shared options before the
// command's own, so the first match wins if a name stood in both. The pointer leads into this
// row's vectors and is good as long as they are not changed, which holds for rows reached through
// Commands, as that list is const.
const OptionRow* CommandRow::FindOption(const std::string& name) const {
  // The loop runs over pointers to the two lists, so neither is copied and the returned address
  // belongs to the command itself and not to a temporary.
  for (const std::vector<OptionRow>* rows : {&options, &own_options})
    for (const OptionRow& o : *rows)
      if (name == o.name) return &o;
  return nullptr;
}

const std::vector<CommandRow>& Commands() {
  // Initialised once, on the first call, also when several threads arrive together. The list is
  // then never modified, so references and pointers into it stay valid while the program runs.
  static const std::vector<CommandRow> rows = MakeCommands();
  return rows;
}

// An exact, case-sensitive match, so callers must be ready for null: the error lambdas above test
// for it before they use the row.
const CommandRow* FindCommand(const std::string& name) {
  for (const CommandRow& c : Commands())
    if (name == c.name) return &c;
  return nullptr;
}

}  // namespace tarmek::cli
