#pragma once
// The EPS repair pass: a stage of the batch run that corrects the known faults of SCORLAS's EPS output
// (naming, long font names, the ledger page-size line, the bounding box) in every SCORE EPS file of a
// folder, working in the run's WorkFolder.
//
// The pass is given what it works with by value (RepairPassArgs: the folders, the switches, the decimal
// separator, the run's stop) and the lists it fills; it tells its caller how it goes through
// RepairProgress, which the run realises over the main window (or the command line's progress line),
// its SCORLAS session and its WorkFolder. Everything modal (the font dialog, the error boxes) goes
// through Modal.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fonts_output/font_substitutions.h"
#include "options/option_values.h"
#include "platform/modal.h"
#include "platform/stop_signal.h"
#include "repair/delivery.h"
#include "repair/eps_repairs.h"

namespace tarmek {

// What the pass did to one file, for a caller that reports it (the main window does not).
struct RepairRecord {
  std::string found_name;   // the file's name as found in the source folder
  std::string output_name;  // the name it was written or renamed to in WorkFolder (lower case)
  std::string moved_aside;  // when another file stood under output_name: the name that file moved to
  bool named = false;       // the naming repair ran: final_name is the title's name (or found_name)
  std::string final_name;   // the final name before lower-casing
  std::vector<FontSubstituteRow> substitutions;  // the rows of the font dialog applied to this file
  bool ledger_line_removed = false;
  std::optional<BoundingBoxChange> bounding_box;  // the box line's values before and after, when moved
  // The delivery folder held the result already, byte for byte, under output_name: it is left as it is.
  bool up_to_date = false;
};

// The repair switches of the options dialog. Always set by name (`{.naming = true}`), never by
// position; `RepairSwitches::All()` for every repair.
struct RepairSwitches {
  bool bounding_box = false;   // CBBoundingBox "Fix bounding box bug"
  bool ledger_format = false;  // CBLedgerFormat "Fix ledger format bug"
  bool naming = false;         // CBNaming "Fix naming bug"
  bool fonts = false;          // CBFonts "Fix long font name limitation"

  constexpr bool Any() const;
  static constexpr RepairSwitches All();
  bool operator==(const RepairSwitches&) const = default;
};

// Every switch of RepairSwitches with the option value that sets it, for what goes over all of them.
struct RepairSwitchField {
  bool RepairSwitches::*the_switch;
  bool OptionValues::*option;
};
inline constexpr RepairSwitchField kEachRepairSwitch[] = {
    {&RepairSwitches::bounding_box, &OptionValues::bounding_box},
    {&RepairSwitches::ledger_format, &OptionValues::ledger_format},
    {&RepairSwitches::naming, &OptionValues::naming},
    {&RepairSwitches::fonts, &OptionValues::fonts},
};
static_assert(sizeof(RepairSwitches) == std::size(kEachRepairSwitch) * sizeof(bool),
              "every field of RepairSwitches is in kEachRepairSwitch");

constexpr bool RepairSwitches::Any() const {
  for (const RepairSwitchField& field : kEachRepairSwitch)
    if (this->*field.the_switch) return true;
  return false;
}

constexpr RepairSwitches RepairSwitches::All() {
  RepairSwitches all;
  for (const RepairSwitchField& field : kEachRepairSwitch) all.*field.the_switch = true;
  return all;
}

// The switches as the option values hold them.
inline RepairSwitches RepairSwitchesOf(const OptionValues& values) {
  RepairSwitches switches;
  for (const RepairSwitchField& field : kEachRepairSwitch) switches.*field.the_switch = values.*field.option;
  return switches;
}

// What the pass tells its caller as it goes, and the clean-up it asks of its caller at an early end.
// Every call does nothing unless the caller overrides it. Every call is made on the thread that calls
// RunRepairPass, from inside it, in the order of the files whatever the number of worker threads.
class RepairProgress {
 public:
  virtual ~RepairProgress() = default;

  // The pass begins (the run brings its window to the foreground and repaints it at once).
  virtual void PassBegins() {}
  // Sets the status bar's text (kPostProcessingStatus before the font scan).
  virtual void SetStatusText(const std::string& text) { (void)text; }
  // The progress bar: shown with range 0..maximum at position 0 (before the font scan and before the
  // repairs), stepped once for every file, hidden when the pass is stopped.
  virtual void ShowProgress(int maximum) { (void)maximum; }
  virtual void StepProgress() {}
  virtual void HideProgressBar() {}
  // An ".eps" file of the source folder that is no SCORE EPS file, and so is passed over (WhyNotScoreEps,
  // workspace/score_recognition.h, says why), in the folder's order.
  virtual void FilePassedOver(const std::filesystem::path& file) { (void)file; }
  // Called once for every file the pass has repaired and written (or renamed) in WorkFolder (or in what
  // WorkFolder would hold, when the pass delivers its files itself), right after its progress step.
  virtual void FileRepaired(const RepairRecord& record) { (void)record; }

  // The pass ends early: it found no file, stopped on an error or was stopped. Its own temporaries are
  // gone by then; the caller cleans up what is its own (the run: SCORLAS's session, WorkFolder with
  // every file in it, its busy state).
  virtual void EndedEarly() {}
};

// One entry of RepairFiles: the temporary name of a SCORE EPS file in WorkFolder (its name with the last
// character replaced by "~") and the attached record's Value, the file's final name.
struct RepairFile {
  std::string name;   // temporary name, file name only
  std::string value;  // final name, at first the name as found
};

// RepairFiles: owned by the main window and kept from one run to the next; emptied by every pass.
using RepairFileList = std::vector<RepairFile>;

enum class RepairOutcome {
  // The repaired files are in WorkFolder under their final names in lower case; WorkFolder is the current
  // folder; the progress bar is visible. The run delivers the "*.eps" files of WorkFolder next.
  // RepairFiles then holds only the entries whose file is there to be delivered (a file whose rename
  // failed keeps its temporary name and is left out), so that its count is what the run delivers.
  kRepaired,
  // No SCORE EPS file was found; the clean-up has been done and the run ends without a message.
  kNothingFound,
  // The pass stopped on an error: its message has been shown and the clean-up done; nothing is to be
  // delivered and the run ends.
  kFailed,
  // The run was asked to stop (RepairPassArgs::stop): the clean-up has been done, no message shown, nothing
  // is to be delivered.
  kInterrupted,
  // Only with RepairPassArgs::delivery: the pass repaired every file and handed what WorkFolder would
  // hold to the delivery, whose end is in RepairDelivery::end (kFailed also when a repaired file could
  // not be written into the delivery folder). RepairFiles is as for kRepaired; no clean-up is done.
  kDelivered,
};

// The run's delivery of the "*.eps" files that the pass leaves in WorkFolder, done by the pass itself:
// the repaired files are written once, straight into temporaries of the delivery folder, and renamed
// into place with the rest of the delivery; the files of WorkFolder are then neither copied nor
// renamed there. What arrives in the folder, under which names and in which order, is what the run's
// copy of WorkFolder's "*.eps" files would have brought.
struct RepairDelivery {
  std::filesystem::path folder;  // the folder that receives the files
  DeliveryStage* stage = nullptr;  // where the repaired files are written: temporaries of `folder`
  // Delivers the files WorkFolder's "*.eps" search would find, in its order, each under its name in
  // WorkFolder; the repaired ones come as temporaries of `stage` (Delivery::staged).
  std::function<DeliveryEnd(std::vector<Delivery>)> deliver;
  DeliveryEnd end = DeliveryEnd::kFailed;  // set by the pass when it returns kDelivered
  // Why the delivery failed, naming the folder or file and the system's reason: set by the pass when a
  // repaired file could not be written, else by `deliver`.
  std::string reason;
  // The names the folder holds (any letter case) that a file moved aside must not take.
  std::vector<std::string> present;
  // Set by the pass and by `deliver`: the files whose result the folder held already, byte for byte,
  // under its name or a name it made way to before ("~NAME", "~2~NAME", ...), and which were left as
  // they were.
  std::size_t up_to_date = 0;
};

struct RepairPassArgs {
  // The folder the EPS files are taken from: WorkFolder after a conversion, JobFolder for the EPS filter.
  // The files are renamed when this is WorkFolder (paths compared as strings), copied otherwise.
  std::filesystem::path source_folder;
  // The run's own folder in the system's temporary folder, where every file is repaired.
  std::filesystem::path work_folder;
  // When given, the pass delivers its files itself (RepairDelivery) and WorkFolder is left as it was.
  RepairDelivery* delivery = nullptr;
  // Worker threads for the font scan and the repairs of different files; 0 for the number of cores.
  // The results, the messages and the calls of RepairProgress are the same whatever the number.
  unsigned jobs = 0;
  // The SCORE files that a DOS SCORLAS was given under a DOS name of their own: each file's own name by
  // that name in capitals. Where a title names one, the naming repair takes the file's own name.
  std::map<std::string, std::string> staged_aliases;
  // The run's stop, looked at before each file (none: the pass is not stopped). Once it is requested the
  // pass does the clean-up of an early end and ends with kInterrupted.
  const StopSignal* stop = nullptr;
  // The repairs to make; every file of the pass sees the same.
  RepairSwitches switches;
  // The decimal separator of the user's regional settings ("." or ","), for the numbers the pass reads
  // from files.
  char decimal_separator = '.';
};

// Runs the repair pass. `repair_files` is RepairFiles (emptied first, then filled); `substitutions` is
// FontSubstitutions, changed when the user accepts the font dialog (those changes stay even when the
// pass then stops on an error). Files of the source folder are never changed when it is not WorkFolder.
// Every copy, rename into a temporary name and write is checked: when one fails (a full temporary
// folder), the pass stops with kWriteFailedMessage and nothing is repaired or delivered. A file that
// cannot be read stops it with kBadNumberMessage, or, with a delivery (the file is then read where the
// pass found it), with kWriteFailedMessage as the copy of that file would have.
//
// Threads: the pass runs on the thread that calls it, and that thread alone calls `progress`, `modal` and
// RepairDelivery::deliver and changes `substitutions` and `repair_files`. Its worker threads
// (RepairPassArgs::jobs, platform/worker_pool.h) only recognise, scan, read, repair and write the files,
// writing into WorkFolder or into the temporaries of RepairDelivery::stage (DeliveryStage's calls that
// any thread may make).
RepairOutcome RunRepairPass(const RepairPassArgs& args, RepairProgress& progress, Modal& modal,
                            FontSubstitutions& substitutions, RepairFileList& repair_files);

// Messages of the pass (plain boxes).
inline constexpr const char* kBadNumberMessage = "External error (12)";
inline constexpr const char* kWriteFailedMessage = "External error (13).";
// kWriteFailedMessage with `reason` (the folder or file and the system's reason) on a second line.
inline std::string WriteFailedMessage(const std::string& reason) {
  return reason.empty() ? std::string(kWriteFailedMessage) : std::string(kWriteFailedMessage) + "\n" + reason;
}
inline constexpr const char* kPostProcessingStatus = "Post-processing EPS...";
// The warning for a file SCORLAS made whose title gives no usable file name with the naming repair on:
// `found_name` is SCORLAS's name for it, `delivered_name` the name it keeps.
std::string UnnamedFileMessage(const std::string& found_name, const std::string& delivered_name);

}  // namespace tarmek
