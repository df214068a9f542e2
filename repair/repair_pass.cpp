#include "repair/repair_pass.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <map>
#include <memory>
#include <numeric>
#include <optional>

#include "workspace/file_list.h"
#include "workspace/score_recognition.h"
#include "platform/files.h"
#include "platform/locale_text.h"
#include "platform/make_way.h"
#include "platform/text.h"
#include "platform/worker_pool.h"
#include "repair/eps_repairs.h"
#include "repair/repair_plan.h"

namespace tarmek {
namespace fs = std::filesystem;

namespace {

// The permission bits of a file made anew (the umask applied), as a repaired file gets them.
constexpr mode_t kNewFileMode = 0666;
// The bytes of files the workers hold at once: enough for one file per worker (the largest), at least
// this much, at most a share of the machine's memory, and never less than the largest file alone.
constexpr size_t kMinimumBudget = size_t{8} << 20;
constexpr size_t kMemoryShareDivisor = 4;

// A quarter of the memory: of the machine's, or of the process's address space where it is limited
// (ulimit -v).
size_t MemoryShare() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGESIZE);
  size_t memory = pages > 0 && page > 0 ? static_cast<size_t>(pages) * static_cast<size_t>(page) : kMinimumBudget;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    memory = std::min(memory, static_cast<size_t>(limit.rlim_cur));
  return memory / kMemoryShareDivisor;
}

// Files from this size on are repaired in blocks of kStreamBlock, read twice (what the repairs change,
// then the writing), so that a file of any size takes a few blocks of memory; smaller ones are read whole.
constexpr size_t kStreamFrom = size_t{8} << 20;
constexpr size_t kStreamBlock = size_t{8} << 20;

// Rewritten files from this size on are sent on to the disk as soon as they are written.
constexpr off_t kWriteBackFrom = off_t{1} << 20;

// The memory a file takes while it is repaired.
size_t Footprint(size_t size) { return size >= kStreamFrom ? 2 * kStreamBlock : size; }

size_t PassBudget(size_t largest, unsigned workers) {
  const size_t wanted = std::max(largest * std::max(workers, 1u), kMinimumBudget);
  return std::max(std::min(wanted, std::max(MemoryShare(), kMinimumBudget)), largest);
}

// A worker's line buffer, kept from one file to the next so that its pages are not given back and
// faulted in afresh. The workers' go with their threads, the calling thread's with the pass.
LineBuffer& WorkerBuffer() {
  thread_local LineBuffer buffer;
  return buffer;
}

// ---- the work on one file, done on a worker thread

struct Found {
  bool score = false;
  size_t size = 0;
};

struct Scanned {
  bool read_failed = false;
  bool out_of_memory = false;  // the file did not fit into the memory the program may take
  LongFontNames names;
};

struct Repaired {
  bool read_failed = false;
  bool out_of_memory = false;  // the file did not fit into the memory the program may take
  bool bad_number = false;
  std::string final_name;
  bool unnamed = false;  // the naming repair found no usable name in the title: final_name is the own name
  std::string staged;  // the rewritten file, written whole (PassFolder::CreateStaged)
  mode_t mode = 0;  // its permission bits
  bool write_failed = false;
  std::string write_error;  // why, naming the folder
  // What the repairs did, for the pass's record of the file.
  std::vector<bool> applied;  // per row of the font dialog: it replaced something
  bool ledger_line_removed = false;
  std::optional<BoundingBoxChange> bounding_box;
};

// Opens a file to read it whole; its size in `size`. -1 when it cannot be opened or is no file. Opened
// without waiting, so that a FIFO put under the name is refused rather than waited on.
int OpenToRead(const fs::path& path, size_t& size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  size = static_cast<size_t>(st.st_size);
  return fd;
}

// Writes a large file from unchanged runs of its source and a few texts of its own, in order, through a
// buffer of kCopyBuffer, and starts the writing to disk every kWriteBackEvery bytes so that the sync of
// the delivery finds most of it written. Not copy_file_range: the runs cannot keep their offsets' page
// alignment (the box line changes length, the ledger line goes), and such a copy in the kernel takes half
// as long again as reads and writes through a small buffer.
class Appender {
 public:
  Appender(int in, int out) : in_(in), out_(out) {}

  // The bytes [from, to) of the source. False on a failure, errno telling why.
  bool Copy(off_t from, off_t to) {
    if (from < to && buffer_.empty()) buffer_.resize(kCopyBuffer);
    while (from < to) {
      const size_t want = static_cast<size_t>(std::min<off_t>(to - from, static_cast<off_t>(buffer_.size())));
      const ssize_t r = ReadBytesAt(in_, buffer_.data(), want, from);
      if (r <= 0) {
        if (r == 0) errno = EIO;  // the file shrank since it was read
        return false;
      }
      if (!Write(buffer_.data(), static_cast<size_t>(r))) return false;
      from += r;
    }
    return true;
  }

  bool Write(const char* data, size_t size) {
    if (!WriteAllBytes(out_, data, size)) return false;
    written_ += static_cast<off_t>(size);
    if (written_ - started_ >= kWriteBackEvery) {
      StartWriteBack(out_, started_, written_ - started_);
      started_ = written_;
    }
    return true;
  }

 private:
  static constexpr size_t kCopyBuffer = size_t{1} << 20;
  static constexpr off_t kWriteBackEvery = off_t{8} << 20;
  int in_, out_;
  std::vector<char> buffer_;
  off_t written_ = 0;
  off_t started_ = 0;  // the bytes whose writing to disk has been started
};

bool ReadWhole(LineBuffer& lines, const fs::path& path, const ParallelFor& parallel) {
  size_t size = 0;
  const int fd = OpenToRead(path, size);
  if (fd < 0) return false;
  const bool ok = lines.ReadOpenFile(fd, size, parallel);
  ::close(fd);
  return ok;
}

// The first lines of a file: enough for its final name.
bool ReadFirstLines(LineBuffer& lines, const fs::path& path, size_t count) {
  size_t size = 0;
  const int fd = OpenToRead(path, size);
  if (fd < 0) return false;
  const bool ok = lines.ReadHead(fd, count);
  ::close(fd);
  return ok;
}

// Per entry of the pass: where its file is read, or nothing when no file stands under its name. The
// paths that lead into the folder of the first (nearly all of them) keep only the file's name: a run
// of many files would keep a heap block for each path. Filled on the pass's thread, read on any.
class ReadPaths {
 public:
  void reserve(size_t count) { names_.reserve(count), in_folder_.reserve(count); }
  void Add(const std::optional<fs::path>& path) {
    if (!path) {
      names_.emplace_back();
      in_folder_.push_back(false);
      return;
    }
    if (!folder_set_) {
      folder_ = path->parent_path();
      folder_set_ = true;
    }
    const bool in_folder = path->has_filename() && (folder_ / path->filename()).native() == path->native();
    names_.emplace_back(in_folder ? path->filename().string() : path->string());
    in_folder_.push_back(in_folder);
  }
  bool Has(size_t i) const { return names_[i].has_value(); }
  std::string Path(size_t i) const { return in_folder_[i] ? (folder_ / *names_[i]).string() : *names_[i]; }

 private:
  fs::path folder_;
  bool folder_set_ = false;
  std::vector<std::optional<std::string>> names_;
  std::vector<bool> in_folder_;
};

// The folder the pass works in: WorkFolder itself, or the record of what it would hold when the pass
// delivers its files itself.
std::unique_ptr<PassFolder> FolderOf(const RepairPassArgs& args) {
  if (args.delivery) return std::make_unique<RecordedWorkFolder>(args.work_folder, *args.delivery->stage);
  return WorkFolderItself(args.work_folder);
}

class Pass {
 public:
  Pass(const RepairPassArgs& args, RepairProgress& progress, Modal& modal, FontSubstitutions& subs,
       RepairFileList& files)
      : args_(args), progress_(progress), modal_(modal), subs_(subs), files_(files), folder_(FolderOf(args)),
        plan_(*folder_, args.delivery ? args.delivery->present : std::vector<std::string>()),
        family_(args.delivery ? Families(args.delivery->present) : std::multimap<std::string, std::string>()),
        pool_(args.jobs) {}

  ~Pass() { WorkerBuffer().Release(); }

  RepairOutcome Run() {
    progress_.PassBegins();
    files_.clear();
    if (!Collect()) return Fail(kWriteFailedMessage);
    if (Stopped()) return Interrupted();
    if (files_.empty()) {
      CleanUp();
      return RepairOutcome::kNothingFound;
    }
    std::error_code ec;
    fs::current_path(args_.work_folder, ec);
    separator_ = args_.decimal_separator;
    read_paths_.reserve(files_.size());
    for (const RepairFile& file : files_) {
      // As text: a path object keeps each of its components as a path of its own.
      std::optional<fs::path> path = folder_->ReadPath(file.name);
      read_paths_.Add(path);
    }
    if (args_.switches.fonts)
      if (const char* failure = ScanFonts()) return Fail(failure);
    progress_.ShowProgress(static_cast<int>(files_.size()));
    if (Stopped()) return Interrupted();
    StartRepairs();
    for (size_t i = 0; i < files_.size(); ++i) {
      if (Stopped()) return Interrupted();
      progress_.StepProgress();
      pool_.Wait(i);
      if (const char* failure = RepairOne(i)) return Fail(failure);
    }
    pool_.Finish();
    KeepDelivered();
    if (!args_.delivery) return RepairOutcome::kRepaired;
    Deliver();
    return RepairOutcome::kDelivered;
  }

 private:
  // Takes every SCORE EPS file of the source folder into WorkFolder under its temporary name. False
  // when a copy or rename fails: a file that did not arrive whole must not be repaired or delivered.
  bool Collect() {
    const bool in_place = SameFolder(args_.source_folder, args_.work_folder);
    from_scorlas_ = in_place;
    const std::vector<std::string> names = ListFolder(args_.source_folder, kEpsMask);
    std::vector<Found> found(names.size());
    files_.reserve(names.size());
    sizes_.reserve(names.size());
    pool_.Start(std::vector<size_t>(names.size(), 0), 0, [&](size_t i) {
      const fs::path source = args_.source_folder / names[i];
      std::uintmax_t size = 0;
      if (!IsScoreEpsFile(source, size)) return;
      found[i].score = true;
      found[i].size = static_cast<size_t>(size);
    });
    for (size_t i = 0; i < names.size(); ++i) {
      if (Stopped()) break;  // Run stops before the next step
      pool_.Wait(i);
      if (!found[i].score) {
        progress_.FilePassedOver(args_.source_folder / names[i]);
        continue;
      }
      const std::string& name = names[i];
      files_.push_back({TemporaryName(name), name});
      sizes_.push_back(found[i].size);
      if (!plan_.TakeIn(args_.source_folder, name, in_place)) {
        pool_.Finish();
        return false;
      }
    }
    pool_.Finish();
    return true;
  }

  size_t Budget() const {
    size_t largest = 0;
    for (size_t size : sizes_) largest = std::max(largest, Footprint(size));
    return PassBudget(largest, pool_.threads());
  }

  std::vector<size_t> Footprints() const {
    std::vector<size_t> weights;
    for (size_t size : sizes_) weights.push_back(Footprint(size));
    return weights;
  }

  // The long font name scan and the font dialog; the message to stop with, or nullptr.
  const char* ScanFonts() {
    progress_.ShowProgress(static_cast<int>(files_.size()));
    progress_.SetStatusText(kPostProcessingStatus);
    // A run whose files all fit into the budget at once keeps them for the repairs.
    size_t total = 0;
    bool large = false;
    for (size_t size : sizes_) {
      total += size;
      large = large || size >= kStreamFrom;
    }
    const bool keep = !large && total <= Budget();
    scanned_.assign(files_.size(), Scanned{});
    if (keep) kept_.resize(files_.size());
    const ParallelFor parallel = pool_.Parallel();
    // Otherwise the scan reads only each file's end, and the repairs read the files once.
    pool_.Start(keep ? sizes_ : std::vector<size_t>(sizes_.size(), 0), Budget(), [this, keep, parallel](size_t i) {
      Scanned& s = scanned_[i];
      try {
        if (!keep) {
          size_t size = 0;
          const Fd fd(read_paths_.Has(i) ? OpenToRead(read_paths_.Path(i), size) : -1);
          s.read_failed = !fd.ok() || !ScanLongFontNamesInFile(fd.get(), static_cast<off_t>(size), s.names);
          return;
        }
        LineBuffer lines;
        if (!read_paths_.Has(i) || !ReadWhole(lines, read_paths_.Path(i), parallel)) {
          s.read_failed = true;
          return;
        }
        ScanLongFontNames(lines, s.names);
        kept_[i] = std::move(lines);
      } catch (const std::bad_alloc&) {
        s = Scanned{};
        s.read_failed = s.out_of_memory = true;
      }
    });
    LongFontNames names;
    for (size_t i = 0; i < files_.size(); ++i) {
      if (Stopped()) {  // the pass stops before the next file
        pool_.Finish();
        return nullptr;
      }
      progress_.StepProgress();
      pool_.Wait(i);
      if (scanned_[i].read_failed) {
        pool_.Finish();
        return scanned_[i].out_of_memory ? OutOfMemory(i) : folder_->ReadFailureMessage();
      }
      for (const std::string& name : scanned_[i].names.names()) names.Add(name);
    }
    pool_.Finish();
    // The scan's entries are done with.
    decltype(scanned_)().swap(scanned_);
    if (names.empty()) return nullptr;
    rows_.clear();
    for (const std::string& name : names.names()) {
      const std::string* sub = subs_.Find(name);
      rows_.push_back({name, sub ? *sub : std::string()});
    }
    if (modal_.ShowFontDialog(rows_) != ModalResult::Ok) {
      rows_.clear();
      return nullptr;
    }
    substituting_ = true;
    for (const FontSubstituteRow& row : rows_) {
      if (row.substitute.empty()) continue;
      subs_.Remove(row.font);
      subs_.Add(row.font, row.substitute);
    }
    return nullptr;
  }

  // The repairs of every file on the workers; RepairOne takes their results in order.
  void StartRepairs() {
    switches_ = args_.switches;
    // A code page named for DOS titles that the system does not know is said before the names it
    // would have given.
    if (switches_.naming)
      if (const std::string unknown = UnknownDosCodePageMessage(); !unknown.empty())
        modal_.Message(MessageKind::Warning, unknown);
    rewrite_ = switches_.ledger_format || switches_.bounding_box || substituting_;
    repaired_.clear();
    repaired_.resize(files_.size());
    std::vector<std::string> own_names;
    own_names.reserve(files_.size());
    for (const RepairFile& file : files_) own_names.push_back(file.value);
    std::vector<size_t> weights = rewrite_ ? Footprints() : std::vector<size_t>(files_.size(), 0);
    const ParallelFor parallel = pool_.Parallel();
    idle_limit_ = Budget() / std::max(pool_.threads(), 1u);
    pool_.Start(std::move(weights), Budget(), [this, parallel, own_names = std::move(own_names)](size_t i) {
      repaired_[i] = std::make_unique<Repaired>();
      Repaired& r = *repaired_[i];
      if (!read_paths_.Has(i)) return;  // RepairOne finds the file gone
      try {
        RepairOnWorker(i, r, parallel, own_names);
      } catch (const std::bad_alloc&) {
        WorkerBuffer().Release();
        if (!r.staged.empty()) folder_->RemoveStaged(std::exchange(r.staged, {}));
        r = Repaired{};
        r.read_failed = r.out_of_memory = true;
      }
    });
  }

  // The reading, repairs and writing of entry `i`, on a worker.
  void RepairOnWorker(size_t i, Repaired& r, const ParallelFor& parallel, const std::vector<std::string>& own_names) {
    {
      LineBuffer& read = WorkerBuffer();
      LineBuffer* lines = &read;
      if (i < kept_.size() && kept_[i]) {
        lines = &*kept_[i];
      } else if (rewrite_ && sizes_[i] >= kStreamFrom) {
        if (switches_.naming) {
          r.read_failed = !ReadFirstLines(read, read_paths_.Path(i), 3);
          if (r.read_failed) return;
          std::optional<std::string> titled = TitleFinalName(read, &args_.staged_aliases);
          r.unnamed = !titled;
          r.final_name = titled ? std::move(*titled) : own_names[i];
        }
        RepairInBlocks(i, r, parallel);
        if (read.bytes().size() > idle_limit_) read.Release();
        return;
      } else if (rewrite_) {
        r.read_failed = !ReadWhole(read, read_paths_.Path(i), parallel);
      } else if (switches_.naming) {
        r.read_failed = !ReadFirstLines(read, read_paths_.Path(i), 3);
      }
      if (r.read_failed) return;
      if (switches_.naming) {
        std::optional<std::string> titled = TitleFinalName(*lines, &args_.staged_aliases);
        r.unnamed = !titled;
        r.final_name = titled ? std::move(*titled) : own_names[i];
      }
      if (rewrite_) {
        if (substituting_) ApplySubstitutions(*lines, rows_, &r.applied);
        if (switches_.ledger_format) r.ledger_line_removed = DeleteLedgerLine(*lines);
        BoundingBoxResult box = BoundingBoxResult::kUnchanged;
        if (switches_.bounding_box) {
          BoundingBoxChange change;
          box = FixBoundingBox(*lines, separator_, &change, parallel);
          if (box == BoundingBoxResult::kMoved) r.bounding_box = std::move(change);
        }
        if (box == BoundingBoxResult::kBadNumber) {
          r.bad_number = true;
        } else if (!writing_failed_) {
          Write(*lines, r);
        }
      }
      // A kept buffer goes with its file; the worker's own is kept for the next file, unless it holds
      // more than this worker's share of the budget.
      if (lines != &read || read.bytes().size() > idle_limit_) lines->Release();
    }
  }

  // The repairs of a large file, block by block: the first reading finds what they change (the fonts
  // substituted, the ledger line, the box line and the drawing's smallest x), the second writes the
  // file with those changes, unchanged runs copied as they are where every line already ends in CR LF.
  void RepairInBlocks(size_t i, Repaired& r, const ParallelFor& parallel) {
    size_t size = 0;
    const Fd fd(OpenToRead(read_paths_.Path(i), size));
    if (!fd.ok()) {
      r.read_failed = true;
      return;
    }
    LineBuffer& block = WorkerBuffer();
    std::vector<size_t> blocks;  // the size of each block, as the second reading takes them
    std::vector<bool> applied(substituting_ ? rows_.size() : 0, false), applied_here;
    std::optional<std::pair<size_t, size_t>> ledger;  // where the ledger line starts and the next one
    BoundingBoxScan box;
    bool crlf = true;
    char last = '\n';
    for (size_t offset = 0;;) {
      size_t taken = 0;
      if (!block.ReadBlock(fd.get(), offset, kStreamBlock, taken, parallel)) {
        r.read_failed = true;
        return;
      }
      if (taken == 0) break;
      if (substituting_) {
        ApplySubstitutions(block, rows_, &applied_here);
        for (size_t k = 0; k < applied.size(); ++k) applied[k] = applied[k] || applied_here[k];
      }
      if (switches_.ledger_format && !ledger) {
        const auto it = FindLedgerLine(block);
        if (it != block.end()) {
          ledger = {offset + block.Offset(it), offset + block.NextOffset(it)};
          block.Erase(it);
        }
      }
      if (switches_.bounding_box) box.Take(block, offset, separator_, parallel);
      crlf = crlf && block.LineEndsAreCrLf();
      last = block.bytes().back();
      blocks.push_back(taken);
      offset += taken;
    }
    if (substituting_) r.applied = applied;
    r.ledger_line_removed = ledger.has_value();
    std::string box_text;
    BoundingBoxResult result = BoundingBoxResult::kUnchanged;
    if (switches_.bounding_box) {
      BoundingBoxChange change;
      result = box.Finish(&box_text, &change);
      if (result == BoundingBoxResult::kMoved) r.bounding_box = std::move(change);
    }
    if (result == BoundingBoxResult::kBadNumber) {
      r.bad_number = true;
      return;
    }
    if (writing_failed_) return;
    const bool moved = result == BoundingBoxResult::kMoved;
    const bool any_applied = std::find(applied.begin(), applied.end(), true) != applied.end();
    bool read_failed = false;
    Write(r, [&](int out) {
      if (crlf && !any_applied) {
        // The bytes as they are, but for the box line and the ledger line.
        std::vector<std::pair<std::pair<size_t, size_t>, std::string>> changes;
        if (moved) changes.push_back({{box.BoxLine()->offset, box.BoxLine()->next}, box_text + "\r\n"});
        if (ledger) changes.push_back({*ledger, std::string()});
        std::sort(changes.begin(), changes.end());
        Appender append(fd.get(), out);
        size_t at = 0;
        for (const auto& [range, text] : changes) {
          if (!append.Copy(static_cast<off_t>(at), static_cast<off_t>(range.first))) return false;
          if (!append.Write(text.data(), text.size())) return false;
          at = range.second;
        }
        const size_t total = blocks.empty() ? 0 : std::accumulate(blocks.begin(), blocks.end(), size_t{0});
        if (at < total) {
          if (!append.Copy(static_cast<off_t>(at), static_cast<off_t>(total))) return false;
          if (last != '\n' && !append.Write("\r\n", 2)) return false;
        }
        return true;
      }
      size_t offset = 0;
      off_t started = 0;  // the bytes whose writing to disk has been started
      for (size_t taken : blocks) {
        if (!block.ReadRange(fd.get(), offset, taken) || block.bytes().size() != taken) {
          read_failed = true;
          errno = EIO;
          return false;
        }
        if (substituting_) ApplySubstitutions(block, rows_);
        if (ledger && ledger->first >= offset && ledger->first < offset + taken)
          block.Erase(block.LineAt(ledger->first - offset));
        if (moved && box.BoxLine()->offset >= offset && box.BoxLine()->offset < offset + taken)
          block.Replace(block.LineAt(box.BoxLine()->offset - offset), box_text);
        if (!block.WriteTo(out)) return false;
        const off_t written = ::lseek(out, 0, SEEK_CUR);
        if (written > started) StartWriteBack(out, started, written - started);
        started = written;
        offset += taken;
      }
      return true;
    });
    if (read_failed) {
      if (!r.staged.empty()) folder_->RemoveStaged(std::exchange(r.staged, {}));
      r.write_failed = false;
      r.read_failed = true;
    }
  }

  // The message for entry `i`, which did not fit into memory; it names the file.
  const char* OutOfMemory(size_t i) {
    failure_text_ = "Not enough memory to repair " + (args_.source_folder / files_[i].value).string();
    return failure_text_.c_str();
  }

  // Writes the rewritten file into a new temporary (PassFolder::CreateStaged).
  void Write(const LineBuffer& lines, Repaired& r) {
    Write(r, [&lines](int fd) { return lines.WriteTo(fd); });
  }

  // Writes a new temporary with `body`, which writes the file's bytes to the descriptor it is given.
  template <class Body>
  void Write(Repaired& r, const Body& body) {
    std::string staged;
    const Result<int> created = folder_->CreateStaged(kNewFileMode, staged);
    if (!created) {
      r.write_error = created.reason();
      r.write_failed = true;
      return;
    }
    const int fd = *created;
    struct stat st {};
    bool ok = false;
    try {
      ok = body(fd) && ::fstat(fd, &st) == 0;
    } catch (const std::bad_alloc&) {
      ::close(fd);
      folder_->RemoveStaged(staged);
      throw;
    }
    int error = errno;
    // A large file's writing to disk starts now rather than at the delivery's sync.
    if (ok && st.st_size >= kWriteBackFrom) StartWriteBack(fd, 0, 0);
    r.mode = st.st_mode & 07777;
    if (::close(fd) != 0 && ok) {
      ok = false;
      error = errno;
    }
    if (ok) {
      r.staged = std::move(staged);
    } else {
      folder_->RemoveStaged(staged);
      r.write_failed = true;
      r.write_error = "Cannot write into " + WritingFolder() + ": " + std::generic_category().message(error);
    }
  }

  std::string WritingFolder() const {
    return (args_.delivery ? args_.delivery->folder : args_.work_folder).string();
  }

  // Entry `index` after its repairs: its final name, and its file written or renamed; the message to
  // stop with, or nullptr.
  const char* RepairOne(size_t index) {
    // What the workers found for the entry goes once it is taken: a run's memory does not grow with
    // its files.
    const std::unique_ptr<Repaired> taken = std::move(repaired_[index]);
    if (!taken) return folder_->ReadFailureMessage();
    const char* failure = TakeRepaired(index, *taken);
    if (!failure) folder_->TakenFrom(files_[index].name);
    // A rewritten file that was not handed on (the pass stops, or the delivery folder failed) goes.
    if (!taken->staged.empty()) folder_->RemoveStaged(std::exchange(taken->staged, {}));
    return failure;
  }

  const char* TakeRepaired(size_t index, Repaired& r) {
    RepairFile& file = files_[index];
    // The file of the temporary name is gone when a file before it took it away (a file whose name
    // differs from this one's only in the last character).
    if (!folder_->ReadPath(file.name)) return kBadNumberMessage;
    if (r.read_failed) return r.out_of_memory ? OutOfMemory(index) : folder_->ReadFailureMessage();
    RepairRecord record;
    record.found_name = file.value;
    if (switches_.naming) {
      file.value = r.final_name;
      record.named = true;
    }
    record.final_name = file.value;
    if (r.bad_number) return kBadNumberMessage;
    for (size_t k = 0; k < r.applied.size() && k < rows_.size(); ++k)
      if (r.applied[k]) record.substitutions.push_back(rows_[k]);
    record.ledger_line_removed = r.ledger_line_removed;
    record.bounding_box = std::move(r.bounding_box);

    const std::string out = OutputName(file.name, file.value, switches_.naming, rewrite_);
    const std::string lower = LowerInLocale(out);
    // A result that the delivery folder holds already, byte for byte, is not in the way of itself: it
    // stays where it is, and nothing moves aside for it.
    std::optional<std::string> kept;
    if (args_.delivery && !(rewrite_ && (r.write_failed || writing_failed_))) kept = AlreadyThere(index, lower, r);
    if (kept) {
      if (rewrite_) folder_->RemoveStaged(std::exchange(r.staged, {}));
    } else {
      if (rewrite_ && (r.write_failed || writing_failed_)) {
        if (!args_.delivery) return kWriteFailedMessage;
        // The delivery folder cannot take the file: the run delivers nothing and says so, after the
        // other files have been gone through as the delivery after a finished pass would have.
        if (!writing_failed_.exchange(true)) args_.delivery->reason = r.write_error;
        return nullptr;
      }
      std::optional<WorkFolderPlan::Rewritten> rewritten;
      if (rewrite_) rewritten = WorkFolderPlan::Rewritten{std::exchange(r.staged, {}), r.mode};
      const WorkFolderPlan::Placement placed = plan_.Place(index, file.name, out, std::move(rewritten));
      record.moved_aside = placed.moved_aside;
      // A file only renamed is then not there to be delivered.
      if (!placed.done) return rewrite_ ? kWriteFailedMessage : nullptr;
    }
    record.output_name = kept ? *kept : lower;
    record.up_to_date = kept.has_value();
    progress_.FileRepaired(record);
    // A file SCORLAS made whose title gives no name to deliver it under keeps SCORLAS's name: said, so
    // that it is never counted as a SCORE file's without a word.
    if (switches_.naming && r.unnamed && from_scorlas_)
      modal_.Message(MessageKind::Warning, UnnamedFileMessage(record.found_name, record.output_name));
    return nullptr;
  }

  // The delivery folder's name, among `lower` and the names a file of that name made way to ("~NAME",
  // "~2~NAME", ... in any letter case), whose file holds exactly entry `index`'s result (its rewritten
  // file, or the file itself when nothing is rewritten), now recorded as left as it is; nothing when none
  // does. `lower` itself is looked at first.
  std::optional<std::string> AlreadyThere(size_t index, const std::string& lower, const Repaired& r) {
    auto [first, last] = family_.equal_range(lower);
    if (first == last) return std::nullopt;
    const RepairDelivery& delivery = *args_.delivery;
    int fd = -1;
    if (rewrite_) {
      if (!r.staged.empty() && delivery.stage->stage_fd() >= 0)
        fd = ::openat(delivery.stage->stage_fd(), r.staged.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    } else if (const std::optional<fs::path> path = folder_->ReadPath(files_[index].name)) {
      fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    }
    const Fd ours(fd);
    if (!ours.ok()) return std::nullopt;
    std::vector<std::string> names;
    for (; first != last; ++first) names.push_back(first->second);
    std::stable_partition(names.begin(), names.end(), [&](const std::string& n) { return LowerInLocale(n) == lower; });
    for (const std::string& name : names) {
      const Fd there(::openat(delivery.stage->destination_fd(), name.c_str(),
                              O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
      if (!there.ok() || !SameFileContents(ours.get(), there.get())) continue;
      if (plan_.KeepAsItIs(index, name, delivery.folder / name)) return name;
    }
    return std::nullopt;
  }

  // Each name of the delivery folder by the lower-case name it stands for: itself, and for "~NAME" and
  // "~N~NAME" also NAME.
  static std::multimap<std::string, std::string> Families(const std::vector<std::string>& present) {
    std::multimap<std::string, std::string> family;
    for (const std::string& name : present) {
      const std::string lowered = LowerInLocale(name);
      family.emplace(lowered, name);
      if (lowered.size() < 2 || lowered[0] != '~') continue;
      size_t i = 1;
      while (i < lowered.size() && lowered[i] >= '0' && lowered[i] <= '9') ++i;
      family.emplace(i > 1 && i + 1 < lowered.size() && lowered[i] == '~' ? lowered.substr(i + 1) : lowered.substr(1),
                     name);
    }
    return family;
  }

  // RepairFiles keeps the entries whose file is there to be delivered, in their order (in its own
  // room: a second list would hold every entry twice for a moment).
  void KeepDelivered() {
    const std::vector<bool> there = plan_.Delivered(files_.size());
    size_t kept = 0;
    for (size_t i = 0; i < files_.size(); ++i) {
      if (!there[i]) continue;
      if (kept != i) files_[kept] = std::move(files_[i]);
      ++kept;
      if (args_.delivery && plan_.Kept(i)) ++args_.delivery->up_to_date;
    }
    files_.erase(files_.begin() + static_cast<std::ptrdiff_t>(kept), files_.end());
  }

  void Deliver() {
    RepairDelivery& delivery = *args_.delivery;
    auto& recorded = static_cast<RecordedWorkFolder&>(*folder_);
    if (writing_failed_) {
      DropStaged();
      delivery.end = DeliveryEnd::kFailed;
      return;
    }
    // What the repairs needed of each file is done with before the delivery lists them all.
    read_paths_ = {};
    decltype(sizes_)().swap(sizes_);
    decltype(repaired_)().swap(repaired_);
    decltype(kept_)().swap(kept_);
    delivery.end = delivery.deliver(recorded.Deliveries());
  }

  // The rewritten files that will not be delivered go.
  void DropStaged() {
    pool_.Finish();
    for (auto& r : repaired_)
      if (r && !r->staged.empty()) folder_->RemoveStaged(std::exchange(r->staged, {}));
    folder_->DropStaged();
  }

  bool Stopped() const { return args_.stop && args_.stop->Requested(); }

  void CleanUp() {
    DropStaged();
    progress_.EndedEarly();
  }

  RepairOutcome Interrupted() {
    CleanUp();
    progress_.HideProgressBar();  // the pass's progress goes with it
    return RepairOutcome::kInterrupted;
  }

  RepairOutcome Fail(const char* message) {
    DropStaged();
    modal_.Message(MessageKind::Plain, message);
    CleanUp();
    return RepairOutcome::kFailed;
  }

  const RepairPassArgs& args_;
  RepairProgress& progress_;
  Modal& modal_;
  FontSubstitutions& subs_;
  RepairFileList& files_;
  std::unique_ptr<PassFolder> folder_;  // a RecordedWorkFolder when the pass delivers its files itself
  WorkFolderPlan plan_;
  std::multimap<std::string, std::string> family_;  // the delivery folder's names (Families)
  std::string failure_text_;  // the message a const char* failure points to, when it is not a fixed one
  char separator_ = '.';
  bool substituting_ = false;
  RepairSwitches switches_;
  bool rewrite_ = false;
  size_t idle_limit_ = 0;  // the bytes a worker's own line buffer may keep between files
  bool from_scorlas_ = false;  // the files are SCORLAS's, in WorkFolder, not the user's EPS files
  std::vector<FontSubstituteRow> rows_;
  std::vector<size_t> sizes_;                         // per entry, as found
  ReadPaths read_paths_;  // per entry: where its file is read
  std::vector<Scanned> scanned_;
  std::vector<std::optional<LineBuffer>> kept_;  // per entry, the file as read, when the run is small
  std::vector<std::unique_ptr<Repaired>> repaired_;  // per entry, from its worker's start until taken
  std::atomic<bool> writing_failed_{false};
  WorkerPool pool_;                       // last: its workers end before what they work on goes
};

}  // namespace

std::string UnnamedFileMessage(const std::string& found_name, const std::string& delivered_name) {
  return found_name + ": its title gives no usable file name, so it keeps SCORLAS's name " + delivered_name +
         " and is not named after its SCORE file";
}

RepairOutcome RunRepairPass(const RepairPassArgs& args, RepairProgress& progress, Modal& modal,
                            FontSubstitutions& substitutions, RepairFileList& repair_files) {
  return Pass(args, progress, modal, substitutions, repair_files).Run();
}

}  // namespace tarmek
