#include "fonts_output/eps_printing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "fonts_output/standard_fonts.h"
#include "fonts_output/type1_lookup.h"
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

// The private folder that holds one job's spool file; removed with it.
std::optional<fs::path> MakeSpoolFolder() {
  std::string pattern = (TemporaryFolderForSpool() / "tarmek32-print-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return std::nullopt;
  return fs::path(pattern);
}

void RemoveSpool(const fs::path& spool_file) {
  std::error_code ec;
  fs::remove(spool_file, ec);
  fs::remove(spool_file.parent_path(), ec);
}

ssize_t ReadSome(int fd, char* buf, size_t size) {
  for (;;) {
    ssize_t r = ::read(fd, buf, size);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

}  // namespace

EpsJob ReadEpsJob(std::string eps_text) {
  EpsJob job;
  job.lines = SplitLines(eps_text);
  eps_text.clear();
  for (size_t i = 0; i < job.lines.size(); ++i) {
    const std::string& line = job.lines[i];
    if (line.find(kAtEnd) != std::string::npos) job.insertion_point = i + 2;
    if (!job.embedded_fonts && line.find(kFontDirectory) != std::string::npos) job.embedded_fonts = true;
  }
  return job;
}

std::string FontTextFor(const EpsJob& job, Type1FontCatalogue& fonts, Modal& modal) {
  std::vector<std::string> names;
  if (!FindSoftwareFontsInLines(job.lines, names) || job.embedded_fonts) return {};
  std::string text;
  for (const std::string& name : names) {
    if (!IsFontInstalled(name, fonts, modal)) continue;
    const std::string file = GetFontFile(name, fonts);
    if (file.empty()) continue;
    std::string pfa, error;
    if (PfbToPfa(file, pfa, error)) text += pfa;
  }
  return text;
}

bool WriteSpoolFile(const EpsJob& job, const fs::path& spool_file) {
  std::ofstream out(spool_file, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  const bool with_fonts = !job.font_text.empty() && job.insertion_point > 0;
  const size_t split = with_fonts ? std::min(job.insertion_point, job.lines.size()) : job.lines.size();
  // Written in blocks of about a megabyte.
  std::string block;
  block.reserve((1 << 20) + 4096);
  auto put = [&](std::string_view text) {
    if (block.size() + text.size() > (1 << 20) && !block.empty()) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
      block.clear();
    }
    if (text.size() > (1 << 20)) out.write(text.data(), static_cast<std::streamsize>(text.size()));
    else block.append(text);
  };
  for (size_t i = 0; i < split; ++i) {
    put(job.lines[i]);
    put("\r\n");
  }
  if (with_fonts) {
    put(job.font_text);
    put("\r\n");
  }
  for (size_t i = split; i < job.lines.size(); ++i) {
    put(job.lines[i]);
    put("\r\n");
  }
  put("\x04");
  out.write(block.data(), static_cast<std::streamsize>(block.size()));
  out.close();
  return !out.fail();
}

bool PrintEpsFile(const fs::path& file_name, const std::string& printer_name, PrintServices& s) {
  Spooler& spooler = s.spooler;
  if (!spooler.OpenPrinter(printer_name)) {
    s.modal.Message(MessageKind::Error, kMsgCannotOpenPrinter);
    return false;
  }
  EpsJob job;
  try {
    job = ReadEpsJob(ReadTextFile(file_name));
  } catch (const FontScanError&) {
    spooler.ClosePrinter();
    s.modal.Message(MessageKind::Error, kMsgCannotOpenFileForPrinting);
    return false;
  }
  job.font_text = FontTextFor(job, s.fonts, s.modal);

  const std::string spool_name = "~" + file_name.filename().string();
  std::optional<fs::path> folder = MakeSpoolFolder();
  const fs::path spool_file = folder ? *folder / spool_name : fs::path();
  const bool written = folder && WriteSpoolFile(job, spool_file);
  job = EpsJob();  // the lines are not needed any more

  const int fd = written ? ::open(spool_file.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) {
    spooler.ClosePrinter();
    if (folder) RemoveSpool(spool_file);
    s.modal.Message(MessageKind::Error, kMsgCannotOpenFileForPrinting);
    return false;
  }
  auto close_and_delete = [&] {
    ::close(fd);
    RemoveSpool(spool_file);
  };
  struct stat st {};
  const off_t size = ::fstat(fd, &st) == 0 ? st.st_size : 0;

  spooler.StartDoc(spool_name);
  if (!spooler.StartPage()) {
    spooler.EndDoc();
    spooler.ClosePrinter();
    close_and_delete();
    s.modal.Message(MessageKind::Warning, kMsgCannotDoStartPage);
    return false;
  }
  std::vector<char> buffer(kTransferBufferSize);
  for (off_t left = size; left > 0;) {
    const size_t want = static_cast<size_t>(std::min<off_t>(left, static_cast<off_t>(buffer.size())));
    const ssize_t got = ReadSome(fd, buffer.data(), want);
    if (got <= 0) {  // a failure, or the file ended before its size
      s.modal.Message(MessageKind::Plain, kMsgErr0);
      spooler.EndPage();
      spooler.EndDoc();
      spooler.ClosePrinter();
      close_and_delete();
      return false;
    }
    if (!spooler.WritePrinter(buffer.data(), static_cast<size_t>(got))) {
      spooler.EndPage();
      spooler.EndDoc();
      spooler.ClosePrinter();
      close_and_delete();
      s.modal.Message(MessageKind::Plain, kMsgErr1);
      return false;
    }
    left -= got;
  }
  if (!spooler.EndPage()) {
    spooler.EndDoc();
    spooler.ClosePrinter();
    close_and_delete();
    s.modal.Message(MessageKind::Plain, kMsgErr2);
    return false;
  }
  if (!spooler.EndDoc()) {
    spooler.ClosePrinter();
    close_and_delete();
    s.modal.Message(MessageKind::Plain, kMsgErr3);
    return false;
  }
  spooler.ClosePrinter();
  close_and_delete();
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
