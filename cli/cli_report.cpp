/*
 * Collects what a run does while it goes and turns it into the verbose lines and the JSON report.
 * Screen rows, staged names and repair records arrive first and wait under their file names;
 * NoteDelivered joins them into one entry for each file, so what is noted after a file's delivery
 * is missing from its entry. Finish sets the status and settles which message is the error, so it
 * must come before the JSON is written. Fonts are read only then, from the delivered files, which
 * must still be in place.
 */
#include "cli/cli_report.h"

#include <sstream>

#include <nlohmann/json.hpp>

#include "conversion/scorlas_dialogue.h"
#include "fonts_output/standard_fonts.h"
#include "platform/text.h"

namespace tarmek::cli {

namespace {

using Json = nlohmann::ordered_json;

std::string TrimBlanks(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  return text.substr(b, e - b);
}

// The word that starts at `from` (after any blanks) and the position after it.
std::string WordAt(const std::string& text, size_t& from) {
  while (from < text.size() && text[from] == ' ') ++from;
  const size_t start = from;
  while (from < text.size() && text[from] != ' ') ++from;
  return text.substr(start, from - start);
}

Json Optional(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Json RepairsJson(const RepairRecord& r) {
  // Each key is there even when its repair was not done: null for naming and bounding_box, an
  // empty array for substitution, false for ledger_line. A naming that left the name as it was
  // counts as not done.
  Json repairs = Json::object();
  if (r.named && r.final_name != r.found_name)
    repairs["naming"] = {{"from", r.found_name}, {"to", r.final_name}};
  else
    repairs["naming"] = nullptr;
  Json subs = Json::array();
  for (const FontSubstituteRow& row : r.substitutions) subs.push_back({{"font", row.font}, {"substitute", row.substitute}});
  repairs["substitution"] = subs;
  repairs["ledger_line"] = r.ledger_line_removed;
  if (r.bounding_box)
    repairs["bounding_box"] = {{"old", r.bounding_box->old_box}, {"new", r.bounding_box->new_box}};
  else
    repairs["bounding_box"] = nullptr;
  return repairs;
}

Json FontsJson(const std::filesystem::path& file, const InstalledProbe& installed) {
  Json fonts = Json::array();
  std::vector<std::string> names;
  try {
    FindSoftwareFonts(file, names);
  } catch (const FontScanError&) {
    return fonts;  // the file cannot be read now: no fonts to tell
  }
  for (const std::string& name : names) {
    // Three outcomes: true, false, or null when the probe cannot tell or is itself an empty
    // function.
    const std::optional<bool> state = installed ? installed(name) : std::nullopt;
    fonts.push_back({{"name", name}, {"installed", state ? Json(*state) : Json(nullptr)}});
  }
  return fonts;
}

}  // namespace

void RunReport::NoteOutputRow(const std::string& row) {
  const size_t output = row.find("Output");
  if (output == std::string::npos) return;
  // 6 is the length of "Output". In " Output: TEST0001.EPS from SONATA.MUS" the colon and blank
  // are skipped, the next word is the EPS file, and everything after "from" is the SCORE file, so
  // a name with blanks stays whole.
  size_t at = output + 6;
  while (at < row.size() && (row[at] == ':' || row[at] == ' ')) ++at;
  const std::string eps = WordAt(row, at);
  if (WordAt(row, at) != "from") return;
  const std::string score = TrimBlanks(row.substr(at));
  if (eps.empty() || score.empty()) return;
  // Filed in lower case, as NoteDelivered looks it up; a later row for the same EPS file replaces
  // the earlier one. The staged names must be known by now, since the shown name is resolved here
  // and not again.
  score_sources[ToLower(eps)] = ScoreFileShownAs(score);
}

std::string RunReport::ScoreFileShownAs(const std::string& shown) const {
  // Outright matches are tried over the whole list first, so that a looser match on an earlier
  // file cannot win over the right one.
  for (const auto& [name, staged_name] : staged)
    if (EqualsNoCase(shown, staged_name)) return name;
  for (const auto& [name, staged_name] : staged)
    if (ShownAs(shown, staged_name)) return name;
  return shown;
}

const DeliveredFile& RunReport::NoteDelivered(const std::string& work_name, const std::filesystem::path& delivered) {
  DeliveredFile file;
  file.path = delivered.string();
  file.from = work_name;
  if (auto it = repaired.find(work_name); it != repaired.end()) {
    file.repairs = std::move(it->second);
    repaired.erase(it);
    // From here the file goes by the name it had before its repair, because the lookups in
    // score_sources and gathered below use that name.
    file.from = file.repairs->found_name;
    // The name the naming repair gave, as it stands on disk: lower case, or the case of the file it
    // replaced in the output folder.
    RepairRecord& r = *file.repairs;
    if (r.named && r.final_name != r.found_name) r.final_name = delivered.filename().string();
  }
  // Done before the gathered step changes file.from: two groups may each have made a TEST0001.EPS,
  // and only the gathered name tells them apart.
  if (auto it = score_sources.find(ToLower(file.from)); it != score_sources.end()) file.score_file = it->second;
  if (command == JobKind::kConvert) file.group = 1;
  if (auto it = gathered.find(file.from); it != gathered.end()) {
    // Told by the name SCORLAS gave it in its group's folder, not by the name that kept it apart.
    file.group = it->second.group;
    file.from = it->second.scorlas_name;
    if (file.repairs) file.repairs->found_name = file.from;
  }
  if (!keep_files) {
    last_delivered = std::move(file);
    return last_delivered;
  }
  files.push_back(std::move(file));
  return files.back();
}

void RunReport::Finish(int exit_status, bool delivered) {
  status = exit_status;
  // When an undelivered run fails with warnings A and B, B becomes the error and A stays a
  // warning. An error already set is kept, so a second call takes no further warning.
  if (status != kExitOk && !delivered && !error && !warnings.empty()) {
    error = warnings.back();
    warnings.pop_back();
  }
}

std::string DeliveredLine(const DeliveredFile& file) {
  const bool up_to_date = file.repairs && file.repairs->up_to_date;
  std::string line = (up_to_date ? "already up to date: " : "delivered ") + file.path + " from " + file.from;
  if (file.score_file) line += " (" + *file.score_file + ")";
  std::vector<std::string> done;
  if (file.repairs) {
    const RepairRecord& r = *file.repairs;
    if (r.named && r.final_name != r.found_name) done.push_back("naming " + r.found_name + " -> " + r.final_name);
    for (const FontSubstituteRow& row : r.substitutions)
      done.push_back("substitution " + row.font + " -> " + row.substitute);
    if (r.ledger_line_removed) done.push_back("ledger line removed");
    if (r.bounding_box)
      done.push_back("bounding box " + r.bounding_box->old_box + " -> " + r.bounding_box->new_box);
  }
  // A full line reads "delivered /out/sonata.eps from TEST0001.EPS (SONATA.MUS): naming
  // TEST0001.EPS -> sonata.eps, ledger line removed".
  line += ": ";
  if (done.empty()) return line + "no repair";
  for (size_t i = 0; i < done.size(); ++i) line += (i ? ", " : "") + done[i];
  return line;
}

std::vector<std::string> NonBlankRows(const std::vector<std::string>& rows) {
  std::vector<std::string> kept;
  for (const std::string& row : rows) {
    size_t end = row.size();
    while (end > 0 && row[end - 1] == ' ') --end;
    // Blanks at the left stay, which keeps the text in its screen column.
    if (end > 0) kept.push_back(row.substr(0, end));
  }
  return kept;
}

std::string ReportJson(const RunReport& report, const InstalledProbe& installed) {
  std::ostringstream out;
  WriteReportJson(report, installed, out);
  return out.str();
}

void WriteReportJson(const RunReport& report, const InstalledProbe& installed, std::ostream& out) {
  // Bytes that are not UTF-8 (a file name in another encoding) are replaced, never a failed dump.
  auto dump = [](const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); };
  Json head = Json::object();
  head["command"] = report.command == JobKind::kConvert ? "convert" : "repair";
  head["folder"] = report.folder;
  head["output_folder"] = report.output_folder.empty() ? Json(nullptr) : Json(report.output_folder);
  head["status"] = report.status;
  head["report"] = Optional(report.closing);
  Json tail = Json::object();
  tail["warnings"] = report.warnings;
  tail["error"] = Optional(report.error);
  tail["screen"] = report.screen;
  tail["timed_out"] = report.timed_out;
  // One object, written in three parts, the files one at a time in between, so that a run of many
  // files never holds them all as JSON values, nor the whole text: {head..., "files": [...], tail...}.
  std::string text = dump(head);
  // The head must hold at least one key, or the comma written next would have nothing before it.
  text.pop_back();  // the closing brace
  out << text << ",\"files\":[";
  bool first = true;
  for (const DeliveredFile& f : report.files) {
    Json file = Json::object();
    file["file"] = f.path;
    file["from"] = f.from;
    file["score_file"] = Optional(f.score_file);
    file["group"] = f.group ? Json(*f.group) : Json(nullptr);
    file["repairs"] = f.repairs ? RepairsJson(*f.repairs) : Json(nullptr);
    file["up_to_date"] = f.repairs && f.repairs->up_to_date;
    file["fonts"] = FontsJson(f.path, installed);
    if (!first) out << ',';
    first = false;
    out << dump(file);
  }
  out << "],";
  text = dump(tail);
  // The brace that ends tail closes the object that head opened.
  out.write(text.data() + 1, static_cast<std::streamsize>(text.size() - 1));  // without its opening brace
}

}  // namespace tarmek::cli
