#include "fonts_output/eps_printing.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "fonts_output/eps_ghostscript.h"
#include "fonts_output/standard_fonts.h"
#include "fonts_output/type1_lookup.h"
#include "platform/files.h"
#include "platform/held_folder.h"
#include "platform/text.h"

namespace tarmek {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAtEnd = "%%DocumentFonts: (atend)";
constexpr std::string_view kFontDirectory = "FontDirectory";

fs::path TemporaryFolderForSpool() {
  const char* env = std::getenv("TMPDIR");
  std::string folder = Trim((env && *env) ? env : "/tmp");
  return folder.empty() ? fs::path("/tmp") : fs::path(folder);
}

constexpr std::string_view kSpoolFolderPrefix = "tarmek32-print-";

// The spool file of the job being sent, its folder and the folder's lock file, for the signal handler:
// plain bytes, since the handler may only unlink and rmdir. Empty when no spool file exists.
char g_spool_file[4096];
char g_spool_lock[4096];
char g_spool_folder[4096];

void Remember(char (&slot)[4096], const fs::path& path) {
  const std::string& s = path.native();
  const size_t n = s.size() < sizeof slot - 1 ? s.size() : 0;  // a path too long is not remembered
  std::memcpy(slot, s.data(), n);
  slot[n] = '\0';
}

// Removes every spool folder of the temporary folder that a killed run left: held folders whose lock
// no live job holds (platform/held_folder.h). A user's folder of a like name stays.
void RemoveStaleSpoolFolders(const fs::path& temp) {
  const Fd dir(::open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok()) return;
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.starts_with(kSpoolFolderPrefix)) names.push_back(std::move(name));
  }
  for (const std::string& name : names) RemoveFolderIfUnheld(dir.get(), name);
}

// The private folder that holds one job's spool file, held while the job runs; removed with it.
struct SpoolFolder {
  fs::path path;
  std::unique_ptr<Fd> lock;
};

std::optional<SpoolFolder> MakeSpoolFolder() {
  const fs::path temp = TemporaryFolderForSpool();
  RemoveStaleSpoolFolders(temp);
  const Fd parent(::open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent.ok()) return std::nullopt;
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string pattern = (temp / (std::string(kSpoolFolderPrefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return std::nullopt;
    const fs::path made(pattern);
    int lock = -1, folder = -1;
    switch (TakeNewFolder(parent.get(), made.filename().string(), lock, folder)) {
      case FolderTake::kTaken:
        ::close(folder);
        return SpoolFolder{made, std::make_unique<Fd>(lock)};
      case FolderTake::kLost: continue;  // another run's clean-up took it between its making and its lock
      case FolderTake::kFailed: ::rmdir(pattern.c_str()); return std::nullopt;
    }
  }
  return std::nullopt;
}

void RemoveSpool(const fs::path& spool_file) {
  g_spool_file[0] = g_spool_lock[0] = g_spool_folder[0] = '\0';
  std::error_code ec;
  fs::remove(spool_file, ec);
  fs::remove(spool_file.parent_path() / kHeldFolderLockName, ec);
  fs::remove(spool_file.parent_path(), ec);
}

}  // namespace

namespace {

// The offset of the first occurrence of `text` in `data` at or after `from`; npos when there is none.
// Its first character is looked for with memchr: in the body of a SCORE file neither "%" nor "F" occurs.
size_t Find(std::string_view data, std::string_view text, size_t from = 0) {
  while (from + text.size() <= data.size()) {
    const void* at = std::memchr(data.data() + from, text[0], data.size() - from - text.size() + 1);
    if (!at) break;
    const size_t i = static_cast<size_t>(static_cast<const char*>(at) - data.data());
    if (std::memcmp(data.data() + i, text.data(), text.size()) == 0) return i;
    from = i + 1;
  }
  return std::string_view::npos;
}

// The offset of the last occurrence of `text` in `data`; npos when there is none.
size_t FindLast(std::string_view data, std::string_view text) {
  size_t last = std::string_view::npos;
  for (size_t at = Find(data, text); at != std::string_view::npos; at = Find(data, text, at + 1)) last = at;
  return last;
}

constexpr size_t kCutKeep = std::max(kAtEnd.size(), kFontDirectory.size()) - 1;

}  // namespace

void EpsJobScanner::Feed(std::string_view block) {
  // A text may be cut between the last block and this one: it starts in the kept tail and ends here.
  const std::string junction = tail_ + std::string(block.substr(0, std::min(kCutKeep, block.size())));
  auto cut = [&](std::string_view text) {
    size_t last = std::string_view::npos;
    for (size_t at = Find(junction, text); at != std::string_view::npos && at < tail_.size();
         at = Find(junction, text, at + 1))
      last = at;
    return last;
  };
  if (!scan_.embedded_fonts)
    scan_.embedded_fonts = cut(kFontDirectory) != std::string_view::npos || Find(block, kFontDirectory) != std::string_view::npos;
  size_t from = 0;  // where this block's line ends are counted from
  const size_t in_block = FindLast(block, kAtEnd);
  const size_t in_cut = in_block == std::string_view::npos ? cut(kAtEnd) : std::string_view::npos;
  if (in_block != std::string_view::npos || in_cut != std::string_view::npos) {
    // The last comment so far: the insertion point lies two line ends after it, or at the end.
    line_ends_left_ = 2;
    from = in_block != std::string_view::npos ? in_block + kAtEnd.size() : in_cut + kAtEnd.size() - tail_.size();
  }
  while (line_ends_left_ > 0) {
    const size_t lf = block.find('\n', from);
    if (lf == std::string_view::npos) break;
    from = lf + 1;
    if (--line_ends_left_ == 0) scan_.insertion_offset = fed_ + static_cast<int64_t>(from);
  }
  if (line_ends_left_ > 0) scan_.insertion_offset = -2;  // found, the point not reached yet
  fed_ += static_cast<int64_t>(block.size());
  if (block.size() >= kCutKeep) tail_.assign(block.substr(block.size() - kCutKeep));
  else tail_ = (tail_ + std::string(block)).substr(tail_.size() + block.size() > kCutKeep ? tail_.size() + block.size() - kCutKeep : 0);
}

void RemoveSpoolFileAtSignal() {
  if (g_spool_file[0]) ::unlink(g_spool_file);
  if (g_spool_lock[0]) ::unlink(g_spool_lock);
  if (g_spool_folder[0]) ::rmdir(g_spool_folder);
}

EpsJobScan EpsJobScanner::Result() const {
  EpsJobScan result = scan_;
  if (result.insertion_offset == -2) result.insertion_offset = fed_;  // the file ended before the point
  return result;
}

EpsJobScan ScanEpsJob(std::string_view text) {
  EpsJobScanner scanner;
  scanner.Feed(text);
  return scanner.Result();
}

namespace {

// True when `data` holds an LF without a CR before it; `before` is the byte that came before `data`.
// Sixteen bytes at a time, each beside the byte before it (the compiler's vector types: SSE2 on x86-64,
// NEON on ARM, plain words elsewhere); the rest one by one.
bool HasBareLf(std::string_view data, char before) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const size_t n = data.size();
  if (n == 0) return false;
  if (p[0] == '\n' && static_cast<unsigned char>(before) != '\r') return true;
  using Bytes = unsigned char __attribute__((vector_size(16)));
  using Mask = signed char __attribute__((vector_size(16)));
  const Bytes lf = Bytes{} + static_cast<unsigned char>('\n');
  const Bytes cr = Bytes{} + static_cast<unsigned char>('\r');
  size_t i = 1;
  while (i + 16 <= n) {
    // A run of 4 KB between the looks at what was found, so that a file of LF ends stops early.
    const size_t stop = std::min(n - 15, i + 4096);
    Mask bare{};
    for (; i < stop; i += 16) {
      Bytes cur, prev;
      std::memcpy(&cur, p + i, sizeof cur);
      std::memcpy(&prev, p + i - 1, sizeof prev);
      bare |= (cur == lf) & (prev != cr);
    }
    unsigned long long any[2];
    std::memcpy(any, &bare, sizeof any);
    if (any[0] | any[1]) return true;
  }
  for (; i < n; ++i)
    if (p[i] == '\n' && p[i - 1] != '\r') return true;
  return false;
}

// The bytes of a job as they go out: each line ended by CR LF, collected into blocks of about a
// megabyte before they are written.
class JobWriter {
 public:
  explicit JobWriter(const JobSink& sink) : sink_(sink) { block_.reserve(kBlock + 4096); }
  // One part of the file that starts at a line's beginning.
  void Lines(std::string_view data) {
    // Lines ended by CR LF go out as they are; only a bare LF becomes CR LF. A block without a bare LF
    // (SCORE's files have none) goes out whole.
    if (!data.empty() && !HasBareLf(data, last_)) {
      last_ = data.back();
      begun_ = true;
      Put(data);
      return;
    }
    size_t span = 0;
    for (size_t lf = data.find('\n'); lf != std::string_view::npos; lf = data.find('\n', lf + 1)) {
      const bool cr = lf > 0 ? data[lf - 1] == '\r' : last_ == '\r';
      if (cr) continue;
      Put(data.substr(span, lf - span));
      Put("\r\n");
      span = lf + 1;
    }
    if (!data.empty()) {
      last_ = data.back();
      begun_ = true;
    }
    Put(data.substr(span));
  }
  // The end of a part: a last line without an end gets one.
  void EndPart() {
    if (begun_ && last_ != '\n') Put("\r\n");
    last_ = 0;
    begun_ = false;
  }
  void Put(std::string_view text) {
    if (!ok_) return;
    if (block_.size() + text.size() > kBlock && !block_.empty()) Flush();
    if (text.size() >= kBlock / 2) ok_ = ok_ && sink_(text);
    else block_.append(text);
  }
  bool Finish() {
    Flush();
    return ok_;
  }

 private:
  static constexpr size_t kBlock = 1 << 20;
  void Flush() {
    ok_ = ok_ && (block_.empty() || sink_(block_));
    block_.clear();
  }
  const JobSink& sink_;
  bool ok_ = true;
  char last_ = 0;       // the last byte of the current part
  bool begun_ = false;  // the current part has a byte
  std::string block_;
};

constexpr size_t kReadBlock = 1 << 20;

// The bytes [from, to) of the file, in blocks, through `writer` as lines.
bool CopyLines(int fd, int64_t from, int64_t to, std::string& buf, JobWriter& writer) {
  while (from < to) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(to - from, static_cast<int64_t>(buf.size())));
    const ssize_t got = ReadBytesAt(fd, buf.data(), want, from);
    if (got < 0) return false;
    if (got == 0) break;
    writer.Lines(std::string_view(buf.data(), static_cast<size_t>(got)));
    from += got;
  }
  writer.EndPart();
  return true;
}

}  // namespace

bool WriteEpsJob(int in_fd, int64_t size, const EpsJobScan& scan, std::string_view font_text, int out_fd) {
  const JobSink to_fd = [out_fd](std::string_view bytes) { return WriteAllBytes(out_fd, bytes.data(), bytes.size()); };
  return WriteEpsJob(in_fd, size, scan, font_text, to_fd);
}

bool WriteEpsJob(int in_fd, int64_t size, const EpsJobScan& scan, std::string_view font_text, const JobSink& sink) {
  JobWriter writer(sink);
  std::string buf(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(size, 1), kReadBlock)), '\0');
  const bool with_fonts = !font_text.empty() && scan.insertion_offset >= 0;
  const int64_t split = with_fonts ? std::min(scan.insertion_offset, size) : size;
  if (!CopyLines(in_fd, 0, split, buf, writer)) return false;
  if (with_fonts) {
    writer.Put(font_text);
    writer.Put("\r\n");
    if (!CopyLines(in_fd, split, size, buf, writer)) return false;
  }
  writer.Put("\x04");
  return writer.Finish();
}

std::string EpsJobBytes(std::string_view text, std::string_view font_text) {
  const EpsJobScan scan = ScanEpsJob(text);
  const bool with_fonts = !font_text.empty() && scan.insertion_offset >= 0;
  const size_t split = with_fonts ? static_cast<size_t>(scan.insertion_offset) : text.size();
  std::string out;
  auto lines = [&out](std::string_view part) {
    for (const std::string& line : SplitLines(part)) out += line + "\r\n";
  };
  lines(text.substr(0, split));
  if (with_fonts) {
    out.append(font_text);
    out += "\r\n";
    lines(text.substr(split));
  }
  return out + "\x04";
}

std::string FontTextFor(const std::vector<std::string>& software_fonts, Type1FontCatalogue& fonts, Modal& modal) {
  std::string text;
  ListedOnceFonts listed(fonts);  // one list for the job's fonts, not one per question
  for (const std::string& name : software_fonts) {
    if (!IsFontInstalled(name, listed, modal)) continue;
    const std::string file = GetFontFile(name, listed);
    if (file.empty()) continue;
    if (const Result<std::string> pfa = PfbToPfa(file)) text += *pfa;
  }
  return text;
}

namespace {

// The EPS file open for the job, with what the job needs to know of it; nothing when it cannot be read.
struct EpsSource {
  int fd = -1;
  int64_t size = 0;
  EpsJobScan scan;
  std::vector<std::string> software_fonts;
};

// The file's size and the software fonts its trailer names (the trailer only is read).
std::optional<EpsSource> OpenEpsSource(const fs::path& file_name, const Fd& fd) {
  if (!fd.ok()) return std::nullopt;
  EpsSource source;
  source.fd = fd.get();
  struct stat st {};
  if (::fstat(source.fd, &st) != 0) return std::nullopt;
  source.size = st.st_size;
  try {
    FindSoftwareFontsInFile(source.fd, static_cast<off_t>(source.size), file_name, source.software_fonts);
  } catch (const FontScanError&) {
    return std::nullopt;
  }
  return source;
}

// The insertion point and the embedded-fonts flag, from a reading of the whole file in blocks. False
// when a read fails.
bool ScanEpsSource(EpsSource& source) {
  EpsJobScanner scanner;
  std::string buf(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(source.size, 1), kReadBlock)), '\0');
  for (int64_t at = 0; at < source.size;) {
    const ssize_t got = ReadBytesAt(source.fd, buf.data(), static_cast<size_t>(std::min<int64_t>(source.size - at, static_cast<int64_t>(buf.size()))), at);
    if (got < 0) return false;
    if (got == 0) break;
    scanner.Feed(std::string_view(buf.data(), static_cast<size_t>(got)));
    at += got;
  }
  source.scan = scanner.Result();
  return true;
}

// Asks for the installed fonts on a thread of its own while the printer is opened and the file read,
// so that the font text finds the list the process keeps (FontconfigFonts loads its configuration once)
// already made. Joined before the font text is made, and when it goes.
class FontListWarmUp {
 public:
  FontListWarmUp() = default;
  FontListWarmUp(const FontListWarmUp&) = delete;
  FontListWarmUp& operator=(const FontListWarmUp&) = delete;
  ~FontListWarmUp() { Join(); }
  void Start(Type1FontCatalogue& fonts) {
    try {
      thread_ = std::thread([&fonts] { fonts.ListType1Fonts(); });
    } catch (const std::system_error&) {
    }
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

}  // namespace

namespace {

// Writes blocks into a file on a thread of its own: Start hands over a block, Wait waits until it is
// written; Close hands over the closing and the removal of the written file, which the destructor waits
// for. Without a thread (none can be started) Start and Close do their work themselves.
class SpoolWriter {
 public:
  explicit SpoolWriter(int fd) : fd_(fd) {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
    }
  }
  ~SpoolWriter() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  SpoolWriter(const SpoolWriter&) = delete;
  SpoolWriter& operator=(const SpoolWriter&) = delete;

  // Starts writing `bytes`, which stay as they are until Wait has returned.
  void Start(std::string_view bytes) {
    if (!thread_.joinable()) {
      ok_ = ok_ && WriteAllBytes(fd_, bytes.data(), bytes.size());
      return;
    }
    {
      std::lock_guard lock(mutex_);
      pending_ = bytes;
      busy_ = true;
    }
    wake_.notify_all();
  }
  // Waits for the block started last. False when a block could not be written.
  bool Wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return !busy_; });
    return ok_;
  }
  // Closes the file (its descriptor is the writer's from now on) and removes `path`; the last call.
  void Close(const fs::path& path) {
    if (!thread_.joinable()) return CloseAndRemove(path);
    {
      std::lock_guard lock(mutex_);
      remove_ = path;
      closing_ = true;
    }
    wake_.notify_all();
  }

 private:
  void CloseAndRemove(const fs::path& path) {
    ::close(fd_);
    ::unlink(path.c_str());  // a file of the job's size: freeing its pages takes a while
  }
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return busy_ || closing_ || stop_; });
      if (busy_) {
        const std::string_view bytes = pending_;
        const bool write = ok_;
        lock.unlock();
        const bool ok = !write || WriteAllBytes(fd_, bytes.data(), bytes.size());
        lock.lock();
        ok_ = ok_ && ok;
        busy_ = false;
        done_.notify_all();
        continue;
      }
      if (closing_) {
        const fs::path path = remove_;
        lock.unlock();
        CloseAndRemove(path);
        return;
      }
      return;
    }
  }

  const int fd_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::string_view pending_;
  fs::path remove_;
  bool busy_ = false;
  bool closing_ = false;
  bool stop_ = false;
  bool ok_ = true;
  std::thread thread_;
};

// One job on the spooler, from the opened printer to the end of its document, with the spool copy of
// the file it sends. Whatever it holds is released in one place (Release, also when the job goes), in
// this order: the page ended, the document ended, the printer closed, the spool copy closed and removed
// with its folder. The spool folder's lock is let go with the job.
class PrintJob {
 public:
  explicit PrintJob(Spooler& spooler) : spooler_(spooler) {}
  ~PrintJob() { Release(); }
  PrintJob(const PrintJob&) = delete;
  PrintJob& operator=(const PrintJob&) = delete;

  bool OpenPrinter(const std::string& name) { return printer_open_ = spooler_.OpenPrinter(name); }

  // Makes the spool file `name` in a new private folder. False when the folder or the file cannot be made.
  bool MakeSpoolFile(const std::string& name) {
    folder_ = MakeSpoolFolder();
    if (!folder_) return false;
    spool_file_ = folder_->path / name;
    Remember(g_spool_folder, folder_->path);
    Remember(g_spool_lock, folder_->path / kHeldFolderLockName);
    Remember(g_spool_file, spool_file_);
    spool_fd_ = ::open(spool_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    return spool_fd_ >= 0;
  }

  // The document is started whatever the spooler answers.
  void StartDoc(const std::string& name) {
    spooler_.StartDoc(name);
    document_started_ = true;
  }
  bool StartPage() { return page_started_ = spooler_.StartPage(); }

  enum class Sent { kWhole, kReadFailed, kRefused, kSpoolFailed };
  // Makes the job's bytes of `source` (with `font_text`) once: each block goes into the spool file (on
  // a thread of its own) while it goes to the printer in chunks of kTransferBufferSize, so the job waits
  // for the slower of the two, not for both in turn. kReadFailed when the EPS file cannot be read,
  // kRefused when the printer does not take a chunk, kSpoolFailed when the spool file cannot be written.
  Sent Send(const EpsSource& source, const std::string& font_text) {
    std::string chunk;
    chunk.reserve(kTransferBufferSize);
    Sent failed = Sent::kWhole;
    auto to_printer = [&](const char* data, size_t size) {
      if (spooler_.WritePrinter(data, size)) return true;
      failed = Sent::kRefused;
      return false;
    };
    auto send = [&](std::string_view bytes) {
      while (!bytes.empty()) {
        if (chunk.empty() && bytes.size() >= kTransferBufferSize) {
          if (!to_printer(bytes.data(), kTransferBufferSize)) return false;
          bytes.remove_prefix(kTransferBufferSize);
          continue;
        }
        const size_t n = std::min(bytes.size(), kTransferBufferSize - chunk.size());
        chunk.append(bytes.substr(0, n));
        bytes.remove_prefix(n);
        if (chunk.size() == kTransferBufferSize) {
          if (!to_printer(chunk.data(), chunk.size())) return false;
          chunk.clear();
        }
      }
      return true;
    };
    spool_writer_ = std::make_unique<SpoolWriter>(spool_fd_);
    SpoolWriter& spool = *spool_writer_;
    const JobSink sink = [&](std::string_view bytes) {
      spool.Start(bytes);
      const bool sent = send(bytes);
      if (!spool.Wait()) {
        failed = Sent::kSpoolFailed;
        return false;
      }
      return sent;
    };
    if (!WriteEpsJob(source.fd, source.size, source.scan, font_text, sink))
      return failed == Sent::kWhole ? Sent::kReadFailed : failed;
    if (!chunk.empty() && !to_printer(chunk.data(), chunk.size())) return Sent::kRefused;
    // The spool copy is whole: it is closed and removed on the writer's thread while the page and the
    // document end (Release waits for it).
    spool.Close(spool_file_);
    spool_fd_ = -1;
    return Sent::kWhole;
  }

  // A job that did not go out whole is withdrawn: its page is not ended, so the document is cancelled.
  void Withdraw() {
    page_started_ = false;
    Release();
  }

  // The page and the document count as ended whatever the spooler answers.
  bool EndPage() {
    page_started_ = false;
    return spooler_.EndPage();
  }
  bool EndDoc() {
    document_started_ = false;
    return spooler_.EndDoc();
  }

  void Release() {
    if (page_started_) EndPage();
    if (document_started_) EndDoc();
    if (printer_open_) spooler_.ClosePrinter();
    printer_open_ = false;
    spool_writer_.reset();
    if (spool_fd_ >= 0) ::close(std::exchange(spool_fd_, -1));
    if (!spool_file_.empty()) RemoveSpool(std::exchange(spool_file_, {}));
  }

 private:
  Spooler& spooler_;
  bool printer_open_ = false;
  bool document_started_ = false;
  bool page_started_ = false;
  std::optional<SpoolFolder> folder_;
  fs::path spool_file_;  // empty when there is none to remove
  int spool_fd_ = -1;    // the spool file open for writing
  std::unique_ptr<SpoolWriter> spool_writer_;  // while the job's bytes are made, and until the copy is removed
};

}  // namespace

std::string PrinterMessage(const char* message, const std::string& printer) {
  if (std::string_view(message) == kMsgCannotOpenPrinter) return std::string(message) + " " + printer;
  return std::string(message) + " on printer " + printer;
}

std::string NotPostScriptNotice(const std::string& printer) {
  return printer + " is not a PostScript printer: CUPS converts the job";
}

bool PrintEpsFile(const fs::path& file_name, const std::string& printer_name, PrintServices& s) {
  PrintJob job(s.spooler);
  // The job released, then the message shown: the printer's own name the printer.
  auto fail_file = [&](MessageKind kind, const char* message) {
    job.Release();
    s.modal.Message(kind, message);
    return false;
  };
  auto fail = [&](MessageKind kind, const char* message) {
    job.Release();
    s.modal.Message(kind, PrinterMessage(message, printer_name));
    return false;
  };
  // The trailer is read before the printer is opened, so that the installed fonts it may need are
  // listed while the printer is opened and the whole file read; a file that cannot be read is still
  // told after the printer.
  const Fd eps_fd(OpenRegularFile(file_name).value_or(-1));
  std::optional<EpsSource> source = OpenEpsSource(file_name, eps_fd);
  FontListWarmUp warm_up;
  if (source && !source->software_fonts.empty()) warm_up.Start(s.fonts);
  if (!job.OpenPrinter(printer_name)) return fail(MessageKind::Error, kMsgCannotOpenPrinter);
  if (source && !ScanEpsSource(*source)) source.reset();
  if (!source) return fail_file(MessageKind::Error, kMsgCannotOpenFileForPrinting);
  warm_up.Join();
  const std::string font_text =
      source->scan.embedded_fonts ? std::string() : FontTextFor(source->software_fonts, s.fonts, s.modal);

  const std::string spool_name = "~" + file_name.filename().string();
  if (!job.MakeSpoolFile(spool_name)) return fail_file(MessageKind::Error, kMsgCannotOpenFileForPrinting);
  job.StartDoc(spool_name);
  if (!job.StartPage()) return fail(MessageKind::Warning, kMsgCannotDoStartPage);
  switch (job.Send(*source, font_text)) {
    case PrintJob::Sent::kWhole:
      break;
    case PrintJob::Sent::kReadFailed:  // said while the job is still open, then withdrawn
      s.modal.Message(MessageKind::Plain, PrinterMessage(kMsgErr0, printer_name));
      job.Withdraw();
      return false;
    case PrintJob::Sent::kSpoolFailed:
      job.Withdraw();
      s.modal.Message(MessageKind::Error, kMsgCannotOpenFileForPrinting);
      return false;
    case PrintJob::Sent::kRefused:
      return fail(MessageKind::Plain, kMsgErr1);
  }
  if (!job.EndPage()) return fail(MessageKind::Plain, kMsgErr2);
  if (!job.EndDoc()) return fail(MessageKind::Plain, kMsgErr3);
  job.Release();
  return true;
}

int PrintSelectedEpsFiles(const std::vector<PrintListEntry>& entries, const fs::path& folder, PrintServices& s,
                          Clock& clock) {
  if (s.spooler.Printers().empty()) {
    s.modal.Message(MessageKind::Warning, kMsgCannotFindPrinter);
    return 0;
  }
  const std::optional<std::string> printer = s.modal.ChoosePrinter();
  if (!printer) return 0;
  bool any_selected = false;
  for (const PrintListEntry& e : entries) any_selected = any_selected || e.selected;
  if (!any_selected) return 0;
  int printed = 0;
  for (const PrintListEntry& e : entries) {
    if (e.selected && PrintEpsFile(folder / e.name, *printer, s)) ++printed;
    clock.Sleep(kPrintPauseMs);
  }
  return printed;
}

}  // namespace tarmek
