#pragma once
// The EPS repair pass: a stage of the batch run that corrects the known faults of SCORLAS's EPS output
// (naming, long font names, the ledger page-size line, the bounding box) in every SCORE EPS file of a
// folder, working in the run's WorkFolder.
//
// The pass needs a few things of the main window and of the run; they come through RepairHost, which
// the run realises over its RunHost (status bar, progress bar, busy state), its SCORLAS session, its
// WorkFolder and its stop. Everything modal (the font dialog, the error boxes) goes through Modal.

#include <cstddef>
#include <filesystem>
#include <functional>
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
#include "repair/run_host.h"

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

// The four repair switches of the options dialog.
struct RepairSwitches {
  bool bounding_box = false;   // CBBoundingBox "Fix bounding box bug"
  bool ledger_format = false;  // CBLedgerFormat "Fix ledger format bug"
  bool naming = false;         // CBNaming "Fix naming bug"
  bool fonts = false;          // CBFonts "Fix long font name limitation"

  bool Any() const { return bounding_box || ledger_format || naming || fonts; }
  bool operator==(const RepairSwitches&) const = default;
};

// The four switches as the option values hold them.
inline RepairSwitches RepairSwitchesOf(const OptionValues& o) {
  return {o.bounding_box, o.ledger_format, o.naming, o.fonts};
}

// What the pass asks of the main window and the run: what every stage tells its caller (RunHost: the
// status bar, the progress bar, the repaint, the busy state), and what only the pass needs. Every call
// is made on the calling (user-interface) thread, from inside RunRepairPass, in the order of the files
// whatever the number of worker threads. The pass calls RepaintMainWindow, SetStatusText, ShowProgress,
// StepProgress, DecimalSeparator and LeaveBusy of RunHost, none of its other calls.
class RepairHost : public RunHost {
 public:
  // The repair switches as the options dialog holds them now. Asked at each stage of the pass (the
  // font scan, the repairs), whose files then all see the same switches.
  virtual RepairSwitches Switches() = 0;

  // The clean-up at an early end of the run, called by the pass in this order when it finds no file or
  // stops on an error: end SCORLAS and close its console (harmless when no session runs); delete every
  // file in WorkFolder and remove it; leave the main window's busy state (LeaveBusy).
  virtual void StopConsoleSession() = 0;
  virtual void RemoveWorkFolder() = 0;

  // Called once for every file the pass has repaired and written (or renamed) in WorkFolder (or in what
  // WorkFolder would hold, when the pass delivers its files itself), right after its progress step.
  virtual void FileRepaired(const RepairRecord&) {}
};

// A RepairHost that passes every call on to another one; a subclass overrides only what it changes.
class RepairHostWrapper : public RunHostForwarder<RepairHost> {
 public:
  // `target` must outlive the wrapper.
  explicit RepairHostWrapper(RepairHost& target) : RunHostForwarder<RepairHost>(target), target_(target) {}

  RepairSwitches Switches() override { return target_.Switches(); }
  void StopConsoleSession() override { target_.StopConsoleSession(); }
  void RemoveWorkFolder() override { target_.RemoveWorkFolder(); }
  void FileRepaired(const RepairRecord& record) override { target_.FileRepaired(record); }

 private:
  RepairHost& target_;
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
  // The results, the messages and the calls of RepairHost are the same whatever the number.
  unsigned jobs = 0;
  // The SCORE files that a DOS SCORLAS was given under a DOS name of their own: each file's own name by
  // that name in capitals. Where a title names one, the naming repair takes the file's own name.
  std::map<std::string, std::string> staged_aliases;
  // The run's stop, looked at before each file (none: the pass is not stopped). Once it is requested the
  // pass does the clean-up of an early end and ends with kInterrupted.
  const StopSignal* stop = nullptr;
};

// Runs the repair pass. `repair_files` is RepairFiles (emptied first, then filled); `substitutions` is
// FontSubstitutions, changed when the user accepts the font dialog (those changes stay even when the
// pass then stops on an error). Files of the source folder are never changed when it is not WorkFolder.
// Every copy, rename into a temporary name and write is checked: when one fails (a full temporary
// folder), the pass stops with kWriteFailedMessage and nothing is repaired or delivered. A file that
// cannot be read stops it with kBadNumberMessage, or, with a delivery (the file is then read where the
// pass found it), with kWriteFailedMessage as the copy of that file would have.
//
// Threads: the pass runs on the thread that calls it, and that thread alone calls `host`, `modal` and
// RepairDelivery::deliver and changes `substitutions` and `repair_files`. Its worker threads
// (RepairPassArgs::jobs, platform/worker_pool.h) only recognise, scan, read, repair and write the files,
// writing into WorkFolder or into the temporaries of RepairDelivery::stage (DeliveryStage's calls that
// any thread may make).
RepairOutcome RunRepairPass(const RepairPassArgs& args, RepairHost& host, Modal& modal,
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
