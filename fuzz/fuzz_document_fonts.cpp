// Arbitrary EPS text through the DocumentFonts scan and the print job's reading and writing.
// Besides the sanitizers' findings, it aborts when a software font comes out with a "-" or untrimmed
// (a name of hyphens only comes out empty: every "-" becomes a blank, then the name is trimmed), when the result and the list
// disagree, when the scan of the file read from its end (in small blocks) names other fonts than the
// scan of all its lines, or when the job written block by block differs from the job built from the
// lines: each line with CR LF, the font text before the line two after the last "(atend)" comment.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <string>
#include <vector>

#include "fonts_output/eps_printing.h"
#include "fonts_output/standard_fonts.h"
#include "platform/files.h"
#include "platform/text.h"

using namespace tarmek;

namespace {

// The job as the lines give it.
std::string JobFromLines(const std::vector<std::string>& lines, const std::string& font_text) {
  size_t insertion = 0;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find("%%DocumentFonts: (atend)") != std::string::npos) insertion = i + 2;
  const bool with_fonts = !font_text.empty() && insertion > 0;
  const size_t split = with_fonts ? std::min(insertion, lines.size()) : lines.size();
  std::string job;
  for (size_t i = 0; i < split; ++i) job += lines[i] + "\r\n";
  if (with_fonts) job += font_text + "\r\n";
  for (size_t i = split; i < lines.size(); ++i) job += lines[i] + "\r\n";
  return job + "\x04";
}

std::string ReadBack(int fd) {
  std::string data;
  char buf[4096];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t r; (r = ::read(fd, buf, sizeof buf)) > 0;) data.append(buf, static_cast<size_t>(r));
  return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = SplitLines(text);
  std::vector<std::string> names = {"left over"};
  const bool found = FindSoftwareFontsInLines(lines, names);
  if (found != !names.empty()) std::abort();
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& n = names[i];
    if (n.find('-') != std::string::npos || Trim(n) != n) std::abort();
  }

  const Fd in(::memfd_create("eps", 0));
  const Fd out(::memfd_create("job", 0));
  if (!in.ok() || !out.ok() || !WriteAllBytes(in.get(), text.data(), text.size())) return 0;
  std::vector<std::string> from_end = {"left over"};
  if (FindSoftwareFontsInFile(in.get(), static_cast<off_t>(size), "fuzz.eps", from_end, 7) != found ||
      from_end != names)
    std::abort();

  // The scan fed in blocks of 5 bytes finds what it finds in one.
  EpsJobScanner scanner;
  for (size_t at = 0; at < size; at += 5) scanner.Feed(std::string_view(text).substr(at, 5));
  const EpsJobScan whole = ScanEpsJob(text), in_blocks = scanner.Result();
  if (whole.insertion_offset != in_blocks.insertion_offset || whole.embedded_fonts != in_blocks.embedded_fonts ||
      whole.embedded_fonts != (text.find("FontDirectory") != std::string::npos))
    std::abort();

  for (const std::string font_text : {"", "FONT"}) {
    const std::string want = JobFromLines(lines, font_text);
    if (EpsJobBytes(text, font_text) != want) std::abort();
    if (::ftruncate(out.get(), 0) != 0 || ::lseek(out.get(), 0, SEEK_SET) != 0) return 0;
    if (!WriteEpsJob(in.get(), static_cast<int64_t>(size), ScanEpsJob(text), font_text, out.get())) std::abort();
    if (ReadBack(out.get()) != want) std::abort();
  }
  return 0;
}
