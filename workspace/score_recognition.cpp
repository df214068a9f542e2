#include "workspace/score_recognition.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace tarmek {

bool IsScoreEpsFileAt(int folder, const char* name, std::uintmax_t& size);

namespace {

constexpr std::array<unsigned char, 8> kScoreTrailer = {0x00, 0x00, 0xA0, 0x40, 0x00, 0x3C, 0x1C, 0xC6};
constexpr std::array<unsigned char, 4> kEpsBinaryHeader = {0xC5, 0xD0, 0xD3, 0xC6};
constexpr std::string_view kScoreCreator = "Creator: SCORE";

// Opens a file the way the checks need it: for reading only (the trailer, the head and the second line
// are all they read), so that a read-only file, another user's file and a file on a read-only mount
// are recognised as any other. Returns -1 when the file cannot be opened or is not a regular file;
// otherwise `size` gets the file's size.
int OpenShared(int folder, const char* file, off_t& size) {
  int fd = ::openat(folder, file, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  size = st.st_size;
  return fd;
}

// Reads exactly `n` bytes at `offset`; false on a short read or an error.
bool ReadAt(int fd, unsigned char* buf, size_t n, off_t offset) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd, buf + done, n - done, offset + static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

// True when the second line (lines end at LF; a CR before it belongs to the line end) contains the
// SCORE creator text. Reads in chunks so that very long lines cost no memory; the first chunk, read
// already, comes in `first`.
bool SecondLineHasCreator(int fd, std::string_view first) {
  std::array<char, 16384> buf{};
  int line = 1;
  std::string window;  // tail of the second line seen so far, enough to find the text across chunks
  off_t offset = 0;
  for (;;) {
    std::string_view chunk = first;
    if (offset > 0 || first.empty()) {
      ssize_t r = ::pread(fd, buf.data(), buf.size(), offset);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      chunk = std::string_view(buf.data(), static_cast<size_t>(r));
    }
    offset += static_cast<off_t>(chunk.size());
    if (line == 1) {
      size_t lf = chunk.find('\n');
      if (lf == std::string_view::npos) continue;
      chunk.remove_prefix(lf + 1);
      line = 2;
    }
    size_t lf = chunk.find('\n');
    std::string_view part = lf == std::string_view::npos ? chunk : chunk.substr(0, lf);
    window.append(part);
    if (window.find(kScoreCreator) != std::string::npos) return true;
    if (lf != std::string_view::npos) return false;
    if (window.size() > kScoreCreator.size()) window.erase(0, window.size() - kScoreCreator.size());
  }
}

}  // namespace

bool IsScoreBinaryFile(const std::filesystem::path& file) { return IsScoreBinaryFileAt(AT_FDCWD, file.c_str()); }

bool IsScoreBinaryFileAt(int folder, const char* name) {
  off_t size = 0;
  Fd fd(OpenShared(folder, name, size));
  if (fd.get() < 0 || size < static_cast<off_t>(kScoreTrailer.size())) return false;
  std::array<unsigned char, 8> tail{};
  if (!ReadAt(fd.get(), tail.data(), tail.size(), size - static_cast<off_t>(tail.size()))) return false;
  return tail == kScoreTrailer;
}

bool IsScoreEpsFile(const std::filesystem::path& file) {
  std::uintmax_t size = 0;
  return IsScoreEpsFile(file, size);
}

bool IsScoreEpsFileAt(int folder, const char* name) {
  std::uintmax_t size = 0;
  return IsScoreEpsFileAt(folder, name, size);
}

bool IsScoreEpsFile(const std::filesystem::path& file, std::uintmax_t& size) {
  return IsScoreEpsFileAt(AT_FDCWD, file.c_str(), size);
}

bool IsScoreEpsFileAt(int folder, const char* name, std::uintmax_t& size) {
  // One open serves both looks.
  off_t opened_size = 0;
  Fd fd(OpenShared(folder, name, opened_size));
  if (fd.get() < 0) return false;
  // The head and, usually, the second line in one read.
  std::array<char, 16384> start{};
  ssize_t got = -1;
  do got = ::pread(fd.get(), start.data(), start.size(), 0);
  while (got < 0 && errno == EINTR);
  if (got < 4) return false;
  if (std::memcmp(start.data(), kEpsBinaryHeader.data(), kEpsBinaryHeader.size()) == 0) return false;
  if (!SecondLineHasCreator(fd.get(), std::string_view(start.data(), static_cast<size_t>(got)))) return false;
  size = static_cast<std::uintmax_t>(opened_size);
  return true;
}

std::string WhyNotScoreEps(const std::filesystem::path& file) {
  const Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.ok()) return std::string("cannot be read: ") + std::strerror(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::string("cannot be read: ") + std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  const std::string not_score = "not a SCORE EPS file";
  std::array<char, 16384> start{};
  ssize_t got = -1;
  do got = ::pread(fd.get(), start.data(), start.size(), 0);
  while (got < 0 && errno == EINTR);
  if (got < 0) return std::string("cannot be read: ") + std::strerror(errno);
  if (got < 4) return not_score + ": it is shorter than an EPS header";
  if (std::memcmp(start.data(), kEpsBinaryHeader.data(), kEpsBinaryHeader.size()) == 0)
    return not_score + ": it begins with the binary header of a DOS EPS file";
  if (!SecondLineHasCreator(fd.get(), std::string_view(start.data(), static_cast<size_t>(got)))) {
    // Is there a line 2 at all? A first line ends at LF.
    bool second_line = false;
    char buf[16384];
    for (off_t at = 0;;) {
      const ssize_t r = ::pread(fd.get(), buf, sizeof buf, at);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      const char* lf = static_cast<const char*>(std::memchr(buf, '\n', static_cast<size_t>(r)));
      if (lf) {
        second_line = at + (lf - buf) + 1 < st.st_size;
        break;
      }
      at += r;
    }
    return not_score + (second_line ? ": line 2 has no " + std::string(kScoreCreator) : ": it has no line 2");
  }
  return not_score;
}

}  // namespace tarmek
