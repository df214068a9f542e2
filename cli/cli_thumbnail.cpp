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

int UsageError(Streams& streams, const std::string& error) {
  streams.err << kMessagePrefix << error << "\n" << TryHelpLine("thumbnail") << "\n";
  return kExitUsage;
}

std::optional<int> ReadSize(const std::string& text) {
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const int size = std::atoi(text.c_str());
  if (size < 1 || size > kMaxThumbnailSize) return std::nullopt;
  return size;
}

// -s SIZE (or -sSIZE, --size SIZE, --size=SIZE), IN and OUT; "--" ends the options.
std::optional<ThumbnailArguments> Parse(const std::vector<std::string>& argv, std::string& error) {
  ThumbnailArguments a;
  std::vector<std::string> operands;
  std::optional<std::string> size;
  bool options_end = false;
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "-s" || arg == "--size") {
      if (i + 1 >= argv.size()) {
        error = arg + " needs a value";
        return std::nullopt;
      }
      size = argv[++i];
    } else if (arg.rfind("--size=", 0) == 0) {
      size = arg.substr(7);
    } else if (arg.rfind("-s", 0) == 0 && arg[1] == 's' && arg.size() > 2 && arg[2] != '-') {
      size = arg.substr(2);
    } else {
      error = "unknown option " + arg.substr(0, arg.find('='));
      return std::nullopt;
    }
  }
  if (!size) {
    error = "thumbnail needs -s SIZE";
    return std::nullopt;
  }
  if (size->empty()) {
    error = "-s needs a value";
    return std::nullopt;
  }
  const std::optional<int> read = ReadSize(*size);
  if (!read) {
    error = "-s takes a whole number of pixels from 1 to " + std::to_string(kMaxThumbnailSize) + ", not " + *size;
    return std::nullopt;
  }
  if (operands.size() != 2) {
    error = "thumbnail takes IN and OUT";
    return std::nullopt;
  }
  a.size = *read;
  a.in = operands[0];
  a.out = operands[1];
  return a;
}

// Writes `bytes` to `out` through a temporary file beside it, renamed over it when whole. Nothing, or
// why not.
std::optional<std::string> ReplaceFile(const fs::path& out, const std::string& bytes) {
  const fs::path folder = out.has_parent_path() ? out.parent_path() : fs::path(".");
  std::string name = (folder / ("." + out.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return folder.string() + ": " + std::strerror(errno);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  bool ok = ::fchmod(fd, 0666 & ~mask) == 0 && WriteAllBytes(fd, bytes.data(), bytes.size());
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
  if (!eps.declared || eps.declared->Width() <= 0 || eps.declared->Height() <= 0)
    return fail(a.in + ": the file declares no bounding box to draw the page by");
  const double longer = std::max(eps.declared->Width(), eps.declared->Height());
  const double dpi = a.size * 72.0 / longer;
  const GhostscriptOutcome drawn = RenderPagePng(eps, *eps.declared, dpi, DefaultGhostscriptLimits());
  if (!drawn.ok) return fail(a.in + ": no thumbnail made: " + drawn.error);
  if (std::optional<std::string> why = ReplaceFile(a.out, drawn.child.out)) return fail("cannot write " + *why);
  return kExitOk;
}

}  // namespace

std::optional<int> RunThumbnailCommand(const std::vector<std::string>& argv, Streams& streams) {
  if (argv.empty() || argv[0] != "thumbnail") return std::nullopt;
  if (AsksForHelp(argv, 1)) {
    streams.out << CommandHelpText(*FindCommandDoc("thumbnail")) << std::flush;
    return kExitOk;
  }
  std::string error;
  const std::optional<ThumbnailArguments> a = Parse(argv, error);
  if (!a) return UsageError(streams, error);
  return Thumbnail(*a, streams);
}

}  // namespace tarmek::cli
