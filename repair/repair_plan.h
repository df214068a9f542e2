#pragma once
// The work-folder plan of the repair pass: which names its files take in WorkFolder (the temporary
// names, the output names), where a file that stands in the way moves aside to, and which files are
// there to be delivered at the end. The plan works on a PassFolder: WorkFolder itself, or a record of
// what it would hold when the pass delivers its files itself. Everything here runs on the calling
// thread, except PassFolder::CreateStaged and RemoveStaged, which the workers call.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/make_way.h"
#include "platform/status.h"
#include "repair/delivery.h"

namespace tarmek {

// The temporary name of a file taken into WorkFolder: its name with the last character replaced by "~".
std::string TemporaryName(const std::string& name);

// The name a repaired file takes before lower-casing: its final name, or, when the files are rewritten
// without the naming repair, its temporary name with the last character "s" (the name as found, up to
// the letter case of that character).
std::string OutputName(const std::string& temporary, const std::string& final_name, bool naming, bool rewrite);

// WorkFolder as the steps of the pass see it: names, and what stands under them.
class PassFolder {
 public:
  virtual ~PassFolder() = default;
  // A file (not a folder) that stands under the temporary name goes.
  virtual void ClearForTemporary(const std::string& temp) = 0;
  // Takes `source` (named `name` in its folder) in under `temp`: moved when it is in WorkFolder already,
  // else copied, replacing a file there. False when that fails.
  virtual bool TakeIn(const std::filesystem::path& source, const std::string& name, const std::string& temp,
                      bool move) = 0;
  // Where the file that stands under `name` is read; nothing when no file stands there.
  virtual std::optional<std::filesystem::path> ReadPath(const std::string& name) = 0;
  // The name of what stands under `name` in any letter case (`name` itself first), as a file system
  // that ignores letter case would find it; nothing when nothing does.
  virtual std::optional<std::string> Holder(const std::string& name) = 0;
  virtual bool IsFolder(const std::string& name) = 0;
  // False, and nothing changed, when `to` is taken or `from` is not there.
  virtual bool RenameNoReplace(const std::string& from, const std::string& to) = 0;
  // A rewritten file, written whole into `staged` (made by CreateStaged, permission bits `mode`),
  // takes `name`, replacing a file that stands there and keeping that file's permission bits. False
  // when something other than a file stands there; `staged` is then gone.
  virtual bool Put(const std::string& name, const std::string& staged, mode_t mode) = 0;
  // A new temporary for a rewritten file, open for writing: its descriptor; `staged` names it for Put
  // and RemoveStaged. The reason instead when it cannot be made. Any thread.
  virtual Result<int> CreateStaged(mode_t mode, std::string& staged) = 0;
  // Any thread.
  virtual void RemoveStaged(const std::string& staged) = 0;
  // The message for a file that cannot be read.
  virtual const char* ReadFailureMessage() const = 0;
  // Removes the staged files it holds (the pass ends without delivering).
  virtual void DropStaged() = 0;
  // The file under the temporary name `temp` has been taken (repaired, its result under its output
  // name): nothing reads it again. A record of the folder may forget it.
  virtual void TakenFrom(const std::string& temp) { (void)temp; }
  // `name` stands for the delivery folder's own file `file`, which holds the bytes a file of the pass
  // would bring there already: it is delivered by being left as it is. False, and nothing changed, when
  // something stands under `name` (any letter case) or the pass does not deliver its files itself.
  virtual bool KeepAsItIs(const std::string& name, const std::filesystem::path& file) {
    (void)name;
    (void)file;
    return false;
  }
};

// WorkFolder itself: every step is done on the files of `work`.
std::unique_ptr<PassFolder> WorkFolderItself(std::filesystem::path work);

// What stands under a name of a listed folder.
enum class EntryKind { kFile, kFolder, kOther };
struct FolderEntry {
  std::string name;
  EntryKind kind = EntryKind::kFile;
};

// What WorkFolder would hold: its files stay where they are, the files of the source folder are read
// where they are, and the rewritten files are written into temporaries of `stage`.
class RecordedWorkFolder : public PassFolder {
 public:
  // WorkFolder `work` as it stands now; the rewritten files go into `stage`.
  RecordedWorkFolder(const std::filesystem::path& work, DeliveryStage& stage);
  // A folder holding `listing`, with nowhere to write: a staged file is then only a name, its file read
  // where the listing's name says (the plan alone, without the files).
  explicit RecordedWorkFolder(const std::vector<FolderEntry>& listing);

  void ClearForTemporary(const std::string& temp) override;
  bool TakeIn(const std::filesystem::path& source, const std::string& name, const std::string& temp,
              bool move) override;
  std::optional<std::filesystem::path> ReadPath(const std::string& name) override;
  std::optional<std::string> Holder(const std::string& name) override;
  bool IsFolder(const std::string& name) override;
  bool RenameNoReplace(const std::string& from, const std::string& to) override;
  bool Put(const std::string& name, const std::string& staged, mode_t mode) override;
  Result<int> CreateStaged(mode_t mode, std::string& staged) override;
  void RemoveStaged(const std::string& staged) override;
  const char* ReadFailureMessage() const override;
  void DropStaged() override;
  bool KeepAsItIs(const std::string& name, const std::filesystem::path& file) override;
  // A temporary name ends in "~", which no output name and no make-way name does, and is never
  // delivered: once its file is taken, nothing asks for it, unless several files were taken in under it
  // (a later one then finds it as the pass always did).
  void TakenFrom(const std::string& temp) override;

  // The files that the search for "*.eps" would find, in its order (workspace/file_list.h:
  // ListFolder); the staged files that are not among them go. The record is empty afterwards.
  std::vector<Delivery> Deliveries();

 private:
  struct Entry {
    EntryKind kind;
    std::string content;  // the file that stands under the name: where it is, or a staged temporary
    mode_t mode;
    bool staged;
    bool unchanged = false;  // the delivery folder's own file under this very name, left as it is
    bool own_lower = false;  // the name is its own lower case (LowerInLocale)
    bool in_source = false;  // `content` is a file name of source_folder_ (one path less a file)
    std::uint32_t order = 0;  // when the name came (a name replaced in place keeps its order)
  };
  using Entries = std::map<std::string, Entry>;
  void Remove(Entries::iterator it);
  void Insert(const std::string& name, Entry entry);
  void Erase(Entries::iterator it);
  void RemoveStagedFile(const std::string& staged);
  // Where the file of a file entry that is not staged is.
  std::string Where(const Entry& entry) const;

  DeliveryStage* stage_ = nullptr;  // none: the plan alone
  std::filesystem::path source_folder_;  // the folder of the first file copied in
  std::set<std::string> shared_temps_;    // temporary names taken in over something that stood there
  Entries entries_;
  // The names of entries_ that are not their own lower case, by a hash of their lower case; a name that
  // is its own lower case is found in entries_ under it. A run over many files keeps two names for
  // each (its temporary and its output name), so the lower cases are not kept as text.
  std::unordered_multimap<std::size_t, Entries::iterator> lowered_;
  std::uint32_t next_order_ = 0;
};

// The names the pass's files take, step by step, over a PassFolder; the pass carries out each step and
// tells the plan where each file then stands.
class WorkFolderPlan {
 public:
  // `present`: the names the delivery folder holds (any letter case), which a file moved aside must not
  // take; empty when the pass does not deliver.
  WorkFolderPlan(PassFolder& folder, const std::vector<std::string>& present);

  // Takes the file `name` of `source_folder` in under its temporary name (TemporaryName): a file (not
  // a folder) in the way of that name goes first. False when the copy or the move fails.
  bool TakeIn(const std::filesystem::path& source_folder, const std::string& name, bool move);

  // A rewritten file: written whole into `staged` (PassFolder::CreateStaged), permission bits `mode`.
  struct Rewritten {
    std::string staged;
    mode_t mode = 0;
  };
  // Where a file went (Place).
  struct Placement {
    std::string name;         // its output name in lower case (LowerInLocale)
    std::string moved_aside;  // the name the file that stood in its way moved to, or empty
    bool done = false;        // false: the rewritten file could not take the name, or the rename failed
  };
  // Entry `index`, whose file stands under its temporary name `temp`, takes `output_name` (OutputName)
  // in lower case. A file (not a folder) that stands under that name, in any letter case, moves aside
  // first to "~" followed by `output_name`, or where that is taken to "~2~" followed by it, then "~3~"
  // and so on (MakeWayName): the first of these that neither WorkFolder nor the delivery folder holds in
  // any letter case, so that nothing moved aside ever replaces a file. Then the `rewritten` file takes
  // the name (PassFolder::Put), or without one the file of `temp` is renamed to it; when the rename fails
  // the file is not there to be delivered.
  Placement Place(size_t index, const std::string& temp, const std::string& output_name,
                  std::optional<Rewritten> rewritten);
  // Entry `index`'s file is the delivery folder's file `file`, under `name`, already
  // (PassFolder::KeepAsItIs); false when it cannot stand for it.
  bool KeepAsItIs(size_t index, const std::string& name, const std::filesystem::path& file);

  // Per entry of `count`: its file is there to be delivered. A later file may push an earlier one aside,
  // or overwrite it when the name to make way to is taken, and a file whose rename failed keeps its
  // temporary name, which is not delivered. Entries kept as they are (KeepAsItIs) under one name are
  // all there.
  std::vector<bool> Delivered(size_t count) const;
  // Entry `index` was kept as it is (KeepAsItIs).
  bool Kept(size_t index) const { return kept_.count(index) > 0; }

 private:
  // Moves what stands in the way of `output_name` (lower case) aside, to a name made of `name` (Place);
  // the name it moved to, or empty.
  std::string MakeWay(const std::string& output_name, const std::string& name);
  void Placed(size_t index, const std::string& name);
  void Moved(const std::string& from, const std::string& to);

  PassFolder& folder_;
  std::set<std::string> present_;         // the delivery folder's names, in lower case (LowerInLocale)
  std::map<std::string, std::vector<size_t>> placed_;  // name in WorkFolder -> entries whose file it is
  std::set<std::string> kept_names_;  // the names of placed_ that stand for a file kept as it is
  std::set<size_t> kept_;             // the entries kept as they are
};

}  // namespace tarmek
