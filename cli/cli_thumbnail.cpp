/*
 * Turns one EPS file into a PNG thumbnail. The checks for Ghostscript, a readable input and a
 * usable declared box come first, then the page is drawn into memory, and only a successful
 * drawing reaches the output path. Each failure ends in one prefixed line on the error stream and
 * kExitFailed.
 */
#include "cli/cli_thumbnail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "cli/cli_args.h"
#include "fonts_output/eps_ghostscript.h"
#include "fonts_output/standard_fonts.h"
#include "platform/files.h"
#include "platform/fontconfig_fonts.h"

namespace tarmek::cli {

namespace fs = std::filesystem;

namespace {

struct ThumbnailArguments {
  int size = 0;
  std::string in, out;
};

// Writes `bytes` to `out` through a temporary file beside it, renamed over it when whole. Nothing, or
// why not.
std::optional<std::string> ReplaceFile(const fs::path& out, const std::string& bytes) {
  const fs::path folder = out.has_parent_path() ? out.parent_path() : fs::path(".");
  // The temporary file shares the target's folder because rename cannot cross file systems.
  std::string name = (folder / ("." + out.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return folder.string() + ": " + std::strerror(errno);
  // The mask can only be read by setting it, so it is put back at once. mkstemp creates the file
  // as 0600; with mask 022 the fchmod makes it 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  bool ok = ::fchmod(fd, 0666 & ~mask) == 0 && WriteAllBytes(fd, bytes.data(), bytes.size());
  // Saved now, since close and unlink may overwrite errno.
  int error = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ::rename(name.c_str(), out.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (ok) return std::nullopt;
  ::unlink(name.c_str());
  return out.string() + ": " + std::strerror(error ? error : EIO);
}

int Thumbnail(const ThumbnailArguments& a, Streams& streams) {
  auto fail = [&](const std::string& line) {
    streams.err << kMessagePrefix << line << "\n" << std::flush;
    return kExitFailed;
  };
  if (GhostscriptProgram().empty()) return fail("thumbnail needs Ghostscript (gs, Debian package ghostscript)");
  const Result<int> opened = OpenRegularFile(a.in);
  if (!opened) return fail(opened.reason());
  ::close(*opened);  // only the check was wanted
  FontconfigFonts fonts;
  SilentModal silent;
  PreparedEps eps;
  try {
    eps = PrepareEps(a.in, fonts, silent);
  } catch (const FontScanError& e) {
    return fail(e.what());
  }
  // Also keeps the division below from meeting zero.
  if (!eps.declared || eps.declared->Width() <= 0 || eps.declared->Height() <= 0)
    return fail(a.in + ": the file declares no bounding box to draw the page by");
  const double longer = std::max(eps.declared->Width(), eps.declared->Height());
  // Points are 1/72 inch: for a 612 x 792 box and size 128 this gives about 11.64 dpi, so 792
  // points become 128 pixels and 612 about 99.
  const double dpi = a.size * 72.0 / longer;
  const GhostscriptOutcome drawn = RenderPagePng(eps, *eps.declared, dpi, DefaultGhostscriptLimits());
  if (!drawn.ok) return fail(a.in + ": no thumbnail made: " + drawn.error);
  if (std::optional<std::string> why = ReplaceFile(a.out, drawn.child.out)) return fail("cannot write " + *why);
  return kExitOk;
}

}  // namespace

// Needs two operands in args, input first.
int RunThumbnail(const Arguments& args, Streams& streams) {
  return Thumbnail({args.size, args.operands[0], args.operands[1]}, streams);
}

}  // namespace tarmek::cli
