/*
 * Turns raw descriptor calls, which may be interrupted or move fewer bytes than asked, into whole
 * operations that either finish or report failure. Both copy routines and the readers loop until
 * the requested range or the end of the file is reached. The sparse copy finds stretches of data
 * and hands each to CopyRange, which moves it by explicit offsets. The two whole-file readers
 * check type and size on the open descriptor before reading. The last-line reader searches
 * backwards for a marker, backs up to its line start, then reads forwards, reusing the block the
 * search left in memory.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <new>
#include <string>
#include <vector>

namespace tarmek {

// The prefix is cut from the template at its first X, so the two cannot drift apart: ".tarmek32-"
// is 10 characters and a match has 16. ".tarmek32-a1B2c3" passes; a shorter name or one with
// punctuation in the last six does not.
bool IsProgramTemporaryName(std::string_view name) {
  const std::string_view pattern = kTemporaryNameTemplate;
  const std::string_view prefix = pattern.substr(0, pattern.find('X'));
  if (name.size() != pattern.size() || !name.starts_with(prefix)) return false;
  for (char c : name.substr(prefix.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

bool SameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
  auto plain = [](const std::filesystem::path& p) {
    // Normalising keeps a trailing slash, so "/a/b/" and "/a/b" would differ without the trimming
    // below; the size test keeps the root "/" from becoming empty.
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  };
  if (plain(a) == plain(b)) return true;
  std::error_code ec;
  // Reached only when the texts differ, for instance through a link. With the error code an
  // unreadable or absent path gives false instead of an exception.
  return std::filesystem::equivalent(a, b, ec);
}

bool WriteAllBytes(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t w = ::write(fd, data, size);
    if (w < 0 && errno == EINTR) continue;
    if (w == 0) errno = EIO;  // nothing written and no error given
    if (w <= 0) return false;
    // A short write is no failure: the rest goes out in the next round. A size of 0 succeeds
    // without any write.
    data += w;
    size -= static_cast<size_t>(w);
  }
  return true;
}

void StartWriteBack(int fd, off_t from, off_t length) {
  (void)::sync_file_range(fd, from, length, SYNC_FILE_RANGE_WRITE);
}

// Works from the current position of both descriptors and moves them. After a failure the output
// keeps whatever was already written.
bool CopyFileContents(int in_fd, int out_fd) {
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t r = ::read(in_fd, buf.data(), buf.size());
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) return true;
    if (!WriteAllBytes(out_fd, buf.data(), static_cast<size_t>(r))) return false;
  }
}

namespace {

// Copies the bytes [from, to) of `in_fd` to the same offsets of `out_fd`; false on a failure. A file
// that shrank meanwhile ends the copy early (the caller sets the length).
bool CopyRange(int in_fd, int out_fd, off_t from, off_t to) {
  // Once the kernel copy is refused, the rest of this range goes by reads and writes. `from`
  // counts what is already copied, so the switch neither repeats nor skips bytes.
  bool in_kernel = true;
  std::vector<char> buf;
  while (from < to) {
    if (in_kernel) {
      // The call advances the offsets it is given, so it gets copies; passing them also leaves
      // both descriptors' own positions alone.
      off_t in_at = from, out_at = from;
      const ssize_t n = ::copy_file_range(in_fd, &in_at, out_fd, &out_at, static_cast<size_t>(to - from), 0);
      if (n > 0) {
        from += n;
        continue;
      }
      if (n == 0) return true;
      if (errno == EINTR) continue;
      // These four errors mean the method is unavailable here. Others, such as ENOSPC, would hit
      // plain writes too and end the copy.
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
      in_kernel = false;  // not between these two file systems: reads and writes
      buf.resize(1 << 16);
    }
    const size_t want = static_cast<size_t>(std::min<off_t>(to - from, static_cast<off_t>(buf.size())));
    const ssize_t r = ::pread(in_fd, buf.data(), want, from);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) return true;
    for (ssize_t done = 0; done < r;) {
      const ssize_t w = ::pwrite(out_fd, buf.data() + done, static_cast<size_t>(r - done), from + done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        if (w == 0) errno = EIO;
        return false;
      }
      done += w;
    }
    // Advances only after the inner loop has written the whole block, so `from + done` above stays
    // the right target offset.
    from += r;
  }
  return true;
}

}  // namespace

// Each round finds the next data at or after `at` and the hole that ends it. With size 100 and
// data in [0, 20) and [60, 80), it copies those two ranges, then ENXIO ends the loop. The seeks
// move `in_fd`'s position, which does not matter because CopyRange passes offsets.
bool CopySparseFile(int in_fd, int out_fd, off_t size) {
  for (off_t at = 0; at < size;) {
    off_t data = ::lseek(in_fd, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // only a hole is left
    off_t hole = data < 0 ? size : ::lseek(in_fd, data, SEEK_HOLE);
    if (data < 0) data = at;  // a file system that cannot tell: all of it is data
    if (hole < 0) return false;
    hole = std::min(hole, size);
    // Data that begins at or beyond `size` is not part of the copy.
    if (data >= hole) break;
    if (!CopyRange(in_fd, out_fd, data, hole)) return false;
    at = hole;
  }
  // Sets the length even when the file ends in a hole, where nothing was written, or when the
  // source shrank.
  return ::ftruncate(out_fd, size) == 0;
}

Result<int> OpenRegularFile(const std::filesystem::path& file) {
  // O_NONBLOCK: opening a FIFO does not wait for a writer; it is refused by the check that follows.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Fail("Cannot open " + file.string() + ": " + std::strerror(errno));
  // `why` is already a finished string when the descriptor is closed, so the close cannot change
  // the errno text it was made from.
  const auto refused = [&](const std::string& why) {
    ::close(fd);
    return Fail("Cannot read " + file.string() + ": " + why);
  };
  struct stat st {};
  // Asks the open descriptor, not the path, so the answer is about the very file that will be read
  // even if the name is replaced.
  if (::fstat(fd, &st) != 0) return refused(std::strerror(errno));
  // Opening a folder read-only succeeds, so it has to be refused here, in the system's own words.
  if (S_ISDIR(st.st_mode)) return refused(std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) return refused("not a regular file");
  return fd;
}

std::string FileKindName(unsigned mode) {
  switch (mode & S_IFMT) {
    case S_IFDIR: return "a folder";
    case S_IFIFO: return "a FIFO (named pipe)";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    case S_IFSOCK: return "a socket";
    case S_IFLNK: return "a symbolic link";
    default: return "a regular file";
  }
}

Result<std::string> ReadSmallFile(const std::filesystem::path& file, size_t limit, const char* what) {
  std::string data;
  auto failed = [&](const std::string& why) { return Fail("Cannot read " + file.string() + ": " + why); };
  const Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.ok()) return failed(std::strerror(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return failed(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return failed(FileKindName(st.st_mode) + ", not a regular file");
  const auto too_large = [&] {
    // The shift gives whole megabytes: 67108864 becomes 64.
    return failed("larger than " + std::to_string(limit >> 20) + " MB, too large for " + what);
  };
  if (static_cast<unsigned long long>(st.st_size) > limit) return too_large();
  try {
    data.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
      const ssize_t r = ::read(fd.get(), buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return failed(std::strerror(errno));
      if (r == 0) return data;
      // Tested before appending, so `data` never grows beyond `limit`.
      if (data.size() + static_cast<size_t>(r) > limit) return too_large();  // it grew while read
      data.append(buf, static_cast<size_t>(r));
    }
  } catch (const std::bad_alloc&) {
    // Gives the partial contents back first, leaving memory for building the message.
    data.clear();
    data.shrink_to_fit();
    return Fail("Not enough memory to read " + file.string());
  }
}

// Leaves the descriptor's position unchanged. An error gives -1 even when earlier rounds had read
// something.
ssize_t ReadBytesAt(int fd, char* data, size_t size, off_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t r = ::pread(fd, data + done, size - done, offset + static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(done);
}

namespace {

// The last block read from the file, kept so that a small file is read once.
struct TailBlock {
  std::string bytes;
  off_t start = 0;  // the file offset of bytes[0]
};

// The offset of the last `marker` in the first `size` bytes, read in blocks from the end; -1 when there
// is none, -2 when a read fails. `tail` keeps the last block it read (the file's end first).
off_t LastOccurrence(int fd, off_t size, std::string_view marker, size_t block, TailBlock& tail) {
  // Each earlier block reads this many bytes into the one after it, so a marker split across the
  // boundary is still seen whole. With size 100, block 40 and a 5-byte marker the reads are [60,
  // 100), [20, 64) and [0, 24); a marker at 58 turns up in the second.
  const size_t overlap = marker.size() > 0 ? marker.size() - 1 : 0;
  std::string& buf = tail.bytes;
  for (off_t end = size; end > 0;) {
    const off_t start = end > static_cast<off_t>(block) ? end - static_cast<off_t>(block) : 0;
    const off_t stop = std::min<off_t>(size, end + static_cast<off_t>(overlap));
    buf.resize(static_cast<size_t>(stop - start));
    const ssize_t got = ReadBytesAt(fd, buf.data(), buf.size(), start);
    if (got < 0) return -2;
    buf.resize(static_cast<size_t>(got));
    tail.start = start;
    const size_t at = buf.rfind(marker);
    if (at != std::string::npos) return start + static_cast<off_t>(at);
    end = start;
  }
  return -1;
}

// The start of the line holding offset `at`: -1 when that is the first line, -2 when a read fails.
// Looks in `tail` first.
off_t LineStartBefore(int fd, off_t at, size_t block, const TailBlock& tail) {
  // The search usually leaves the marker's line in `tail`. Without an LF there before `at`, the
  // search goes on backwards from the start of that block.
  if (at >= tail.start && at - tail.start <= static_cast<off_t>(tail.bytes.size())) {
    const size_t lf = std::string_view(tail.bytes).substr(0, static_cast<size_t>(at - tail.start)).rfind('\n');
    if (lf != std::string_view::npos) return tail.start + static_cast<off_t>(lf) + 1;
    if (tail.start == 0) return -1;
    at = tail.start;
  }
  std::string buf;
  for (off_t end = at; end > 0;) {
    const off_t start = end > static_cast<off_t>(block) ? end - static_cast<off_t>(block) : 0;
    buf.resize(static_cast<size_t>(end - start));
    const ssize_t got = ReadBytesAt(fd, buf.data(), buf.size(), start);
    if (got < 0) return -2;
    buf.resize(static_cast<size_t>(got));
    const size_t lf = buf.rfind('\n');
    if (lf != std::string::npos) return start + static_cast<off_t>(lf) + 1;
    end = start;
  }
  return -1;
}

}  // namespace

LastLineFound ReadFromLastLineWith(int fd, off_t size, std::string_view marker,
                                   const std::function<void(std::string_view line, bool first)>& line,
                                   size_t block) {
  LastLineFound result;
  // With a block of 0 the backward searches would never move towards the start.
  block = std::max<size_t>(block, 1);
  TailBlock tail;
  const off_t found = LastOccurrence(fd, size, marker, block, tail);
  if (found == -1) return result;
  const off_t line_start = found < 0 ? found : LineStartBefore(fd, found, block, tail);
  if (line_start == -2 || found == -2) {
    result.ok = false;
    return result;
  }
  if (line_start == -1) {
    result.on_first = true;
    return result;
  }
  // Set before the forward reads, so a later read failure returns `found` true with `ok` false,
  // after some lines may already have been passed on.
  result.found = true;
  bool first = true;
  auto one = [&](std::string_view text, bool ended) {
    if (ended && !text.empty() && text.back() == '\r') text.remove_suffix(1);  // CR LF ends it
    line(text, first);
    first = false;
  };
  std::string partial;  // a line begun in an earlier block
  // Splits at each LF and carries the unfinished rest over: "ab" followed by "c\nd" passes on
  // "abc" and keeps "d". The views given to `line` point into buffers that are reused, so they
  // hold only during the call.
  auto lines = [&](std::string_view data) {
    for (size_t lf = data.find('\n'); lf != std::string_view::npos; lf = data.find('\n')) {
      if (partial.empty()) {
        one(data.substr(0, lf), true);
      } else {
        partial.append(data.substr(0, lf));
        one(partial, true);
        partial.clear();
      }
      data.remove_prefix(lf + 1);
    }
    partial.append(data);
  };
  off_t at = line_start;
  // The end of the file read already (its last block, which holds the line), without reading it again.
  const off_t tail_end = tail.start + static_cast<off_t>(tail.bytes.size());
  // Applies only if the block reaches `size` and contains the line start; otherwise reading begins
  // at `line_start` with a fresh buffer.
  if (line_start >= tail.start && tail_end == size) {
    lines(std::string_view(tail.bytes).substr(static_cast<size_t>(line_start - tail.start)));
    at = size;
  }
  std::string buf(at < size ? block : 0, '\0');
  while (at < size) {
    const size_t want = static_cast<size_t>(std::min<off_t>(size - at, static_cast<off_t>(block)));
    const ssize_t got = ReadBytesAt(fd, buf.data(), want, at);
    if (got < 0) {
      result.ok = false;
      return result;
    }
    // The file is now shorter than `size`; what was read so far still counts.
    if (got == 0) break;
    at += got;
    lines(std::string_view(buf.data(), static_cast<size_t>(got)));
  }
  // Text that ended in LF leaves nothing here, so no extra empty line is reported. A CR at the end
  // of an unfinished line is kept.
  if (!partial.empty()) one(partial, false);
  return result;
}

Result<std::string> ReadWholeFile(const std::filesystem::path& file, size_t limit, const char* what) {
  std::string data;
  const Result<int> opened = OpenRegularFile(file);
  if (!opened) return Fail(opened.reason());
  const Fd fd(*opened);
  struct stat st {};
  // A failed size query is not fatal: it only skips the early limit check and the reservation.
  const bool sized = ::fstat(fd.get(), &st) == 0;
  if (sized && static_cast<unsigned long long>(st.st_size) > limit) {
    return Fail("Cannot read " + file.string() + ": larger than " + std::to_string(limit >> 20) +
                " MB, too large for " + what);
  }
  try {
    if (sized) data.reserve(static_cast<size_t>(st.st_size));
    // Allocated inside the try, so running out of memory here gives the same message as while
    // appending.
    std::vector<char> buf(1 << 16);
    for (;;) {
      ssize_t r = ::read(fd.get(), buf.data(), buf.size());
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return Fail("Cannot read " + file.string() + ": " + std::strerror(errno));
      if (r == 0) break;
      data.append(buf.data(), static_cast<size_t>(r));
    }
  } catch (const std::bad_alloc&) {
    data.clear();
    data.shrink_to_fit();
    return Fail("Not enough memory to read " + file.string());
  }
  return data;
}

}  // namespace tarmek
