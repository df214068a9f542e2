#include "repair/repair_pass.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>

#include "app/file_list.h"
#include "app/score_recognition.h"
#include "platform/text.h"
#include "repair/eps_repairs.h"
#include "platform/files.h"

namespace tarmek {
namespace fs = std::filesystem;

namespace {

// Renames without replacing an existing file, as the system's rename did: a taken name makes it fail.
bool RenameNoReplace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  std::error_code ec;  // a filesystem without RENAME_NOREPLACE
  if (fs::exists(fs::symlink_status(to, ec))) return false;
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// Creates (or overwrites) `file` and writes every line followed by CR LF.
bool WriteLines(const fs::path& file, const LineBuffer& lines) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return false;
  constexpr size_t kChunk = 1 << 16;
  std::string buf;
  buf.reserve(2 * kChunk);
  bool ok = true;
  for (std::string_view line : lines) {
    buf.append(line).append("\r\n");
    if (buf.size() >= kChunk) {
      ok = WriteAllBytes(fd, buf.data(), buf.size());
      buf.clear();
      if (!ok) break;
    }
  }
  if (ok) ok = WriteAllBytes(fd, buf.data(), buf.size());
  return (::close(fd) == 0) && ok;
}

std::string TemporaryName(const std::string& name) {
  std::string t = name;
  t.back() = '~';
  return t;
}

bool SameFolder(const fs::path& a, const fs::path& b) {
  auto plain = [](const fs::path& p) {
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  };
  if (plain(a) == plain(b)) return true;
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

class Pass {
 public:
  Pass(const RepairPassArgs& args, RepairHost& host, Modal& modal, FontSubstitutions& subs, RepairFileList& files)
      : args_(args), host_(host), modal_(modal), subs_(subs), files_(files) {}

  RepairOutcome Run() {
    host_.RepaintMainWindow();
    files_.clear();
    if (!Collect()) return Fail(kWriteFailedMessage);
    if (host_.StopRequested()) return Interrupted();
    if (files_.empty()) {
      CleanUp();
      return RepairOutcome::kNothingFound;
    }
    std::error_code ec;
    fs::current_path(args_.work_folder, ec);
    separator_ = host_.DecimalSeparator();
    if (host_.Switches().fonts && !ScanFonts()) return Fail(kBadNumberMessage);
    host_.ShowProgress(static_cast<int>(files_.size()));
    for (size_t i = 0; i < files_.size(); ++i) {
      if (host_.StopRequested()) return Interrupted();
      host_.StepProgress();
      if (auto failure = RepairOne(i)) return Fail(failure);
    }
    KeepDelivered();
    return RepairOutcome::kRepaired;
  }

 private:
  fs::path Work(const std::string& name) const { return args_.work_folder / name; }

  // Takes every SCORE EPS file of the source folder into WorkFolder under its temporary name. False
  // when a copy or rename fails: a file that did not arrive whole must not be repaired or delivered.
  bool Collect() {
    const bool in_place = SameFolder(args_.source_folder, args_.work_folder);
    for (const std::string& name : ListFolder(args_.source_folder, kEpsMask)) {
      if (host_.StopRequested()) return true;  // Run stops before the next step
      const fs::path source = args_.source_folder / name;
      if (!IsScoreEpsFile(source)) continue;
      const std::string temp = TemporaryName(name);
      files_.push_back({temp, name});
      // A file in the way of the temporary name goes; it is cleared where the temporary file is made,
      // never in a folder of the user's.
      const fs::path target = Work(temp);
      std::error_code ec;
      auto st = fs::symlink_status(target, ec);
      if (fs::exists(st) && !fs::is_directory(st)) {
        if (fs::is_regular_file(st)) fs::permissions(target, fs::perms::owner_write, fs::perm_options::add, ec);
        fs::remove(target, ec);
      }
      if (in_place) {
        if (std::rename(source.c_str(), target.c_str()) != 0) return false;
      } else {
        if (!fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec) || ec) return false;
      }
    }
    return true;
  }

  // The long font name scan and the font dialog. False when a file cannot be read.
  bool ScanFonts() {
    host_.ShowProgress(static_cast<int>(files_.size()));
    host_.SetStatusText(kPostProcessingStatus);
    LongFontNames names;
    for (const RepairFile& file : files_) {
      if (host_.StopRequested()) return true;  // the pass stops before the next file
      host_.StepProgress();
      if (!lines_.ReadFile(Work(file.name))) return false;
      ScanLongFontNames(lines_, names);
    }
    if (names.empty()) return true;
    rows_.clear();
    for (const std::string& name : names.names()) {
      const std::string* sub = subs_.Find(name);
      rows_.push_back({name, sub ? *sub : std::string()});
    }
    if (modal_.ShowFontDialog(rows_) != ModalResult::Ok) {
      rows_.clear();
      return true;
    }
    substituting_ = true;
    for (const FontSubstituteRow& row : rows_) {
      if (row.substitute.empty()) continue;
      subs_.Remove(row.font);
      subs_.Add(row.font, row.substitute);
    }
    return true;
  }

  // Repairs entry `index` and writes or renames it; the message to stop with, or nullptr.
  const char* RepairOne(size_t index) {
    RepairFile& file = files_[index];
    if (!lines_.ReadFile(Work(file.name))) return kBadNumberMessage;
    RepairRecord record;
    record.found_name = file.value;
    if (host_.Switches().naming) {
      file.value = FinalNameFromTitle(lines_, file.value);
      record.named = true;
    }
    record.final_name = file.value;
    if (substituting_) {
      ApplySubstitutions(lines_, rows_, &applied_);
      for (size_t r = 0; r < rows_.size(); ++r)
        if (applied_[r]) record.substitutions.push_back(rows_[r]);
    }
    if (host_.Switches().ledger_format) record.ledger_line_removed = DeleteLedgerLine(lines_);
    if (host_.Switches().bounding_box) {
      BoundingBoxChange box;
      const BoundingBoxResult moved = FixBoundingBox(lines_, separator_, &box);
      if (moved == BoundingBoxResult::kBadNumber) return kBadNumberMessage;
      if (moved == BoundingBoxResult::kMoved) record.bounding_box = box;
    }

    const RepairSwitches sw = host_.Switches();
    if (sw.ledger_format || sw.bounding_box || substituting_) {
      std::string out = file.value;
      if (!sw.naming) {
        out = file.name;
        out.back() = 's';
      }
      const std::string lower = ToLower(out);
      record.moved_aside = MakeWay(lower, out);
      if (!WriteLines(Work(lower), lines_)) return kWriteFailedMessage;
      Placed(index, lower);
      record.output_name = lower;
    } else {
      const std::string lower = ToLower(file.value);
      record.moved_aside = MakeWay(lower, file.value);
      if (!RenameNoReplace(Work(file.name), Work(lower))) return nullptr;  // not there to be delivered
      Placed(index, lower);
      record.output_name = lower;
    }
    host_.FileRepaired(record);
    return nullptr;
  }

  // A file that stands under the output name moves to "~" followed by the name; failures pass silently.
  // The name it moved to, or empty.
  std::string MakeWay(const std::string& output_name, const std::string& name) {
    if (!Exists(Work(output_name))) return "";
    const std::string aside = "~" + name;
    if (!RenameNoReplace(Work(output_name), Work(aside))) return "";
    Moved(output_name, aside);
    return aside;
  }

  // Where each entry's finished file stands in WorkFolder, kept so that only files that are there to be
  // delivered are counted: a later file may push an earlier one aside, or overwrite it when the name to
  // make way to is taken, and a file whose rename failed keeps its temporary name, which is not delivered.
  void Placed(size_t index, const std::string& name) {
    auto [it, fresh] = placed_.try_emplace(name, index);
    if (!fresh) it->second = index;  // the file that stood there was overwritten
  }
  void Moved(const std::string& from, const std::string& to) {
    auto it = placed_.find(from);
    if (it == placed_.end()) return;
    const size_t index = it->second;
    placed_.erase(it);
    placed_[to] = index;
  }
  // RepairFiles keeps the entries whose file is there to be delivered, in their order.
  void KeepDelivered() {
    std::vector<bool> there(files_.size(), false);
    for (const auto& [name, index] : placed_) there[index] = true;
    RepairFileList kept;
    for (size_t i = 0; i < files_.size(); ++i)
      if (there[i]) kept.push_back(std::move(files_[i]));
    files_ = std::move(kept);
  }

  void CleanUp() {
    host_.StopConsoleSession();
    host_.RemoveWorkFolder();
    host_.LeaveBusyState();
  }

  RepairOutcome Interrupted() {
    CleanUp();
    return RepairOutcome::kInterrupted;
  }

  RepairOutcome Fail(const char* message) {
    modal_.Message(MessageKind::Plain, message);
    CleanUp();
    return RepairOutcome::kFailed;
  }

  const RepairPassArgs& args_;
  RepairHost& host_;
  Modal& modal_;
  FontSubstitutions& subs_;
  RepairFileList& files_;
  char separator_ = '.';
  bool substituting_ = false;
  std::vector<FontSubstituteRow> rows_;
  std::vector<bool> applied_;
  LineBuffer lines_;
  std::map<std::string, size_t> placed_;  // name in WorkFolder -> entry whose file it is
};

}  // namespace

RepairOutcome RunRepairPass(const RepairPassArgs& args, RepairHost& host, Modal& modal,
                            FontSubstitutions& substitutions, RepairFileList& repair_files) {
  return Pass(args, host, modal, substitutions, repair_files).Run();
}

}  // namespace tarmek
