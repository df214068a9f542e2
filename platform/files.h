#pragma once
// Whole-buffer writes and copies over POSIX descriptors, going on after interruptions.
//
// Threads: every function may be called from any thread, several at once (the repair workers read,
// write and copy through them); each touches only what it is given. An Fd belongs to one owner.
// ReadFromLastLineWith calls `line` on the calling thread.

#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace tarmek {

// The name of every temporary file the program makes beside a file it is about to replace (delivery
// into the EPS folder): this fixed prefix, then six characters that mkstemp chooses. Short whatever
// the name of the file it stands for, and never a name the program delivers (it is hidden).
inline constexpr const char* kTemporaryNameTemplate = ".tarmek32-XXXXXX";
// True when `name` (a file name without folder) has the form of kTemporaryNameTemplate.
bool IsProgramTemporaryName(std::string_view name);

// An open file descriptor, closed when this goes. -1 stands for none.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// True when `a` and `b` name the same folder: the same path once normalised (a trailing "/" ignored),
// or two paths of one folder on disk.
bool SameFolder(const std::filesystem::path& a, const std::filesystem::path& b);

// Writes all `size` bytes of `data` to `fd`. False on any failure, errno telling why.
bool WriteAllBytes(int fd, const char* data, size_t size);
// Starts writing the bytes [from, from + length) of the file open on `fd` to its disk and returns
// without waiting (length 0: to its end). A later sync then has less to wait for; nothing is lost when
// the file system cannot do it.
void StartWriteBack(int fd, off_t from, off_t length);
// Copies everything left to read from `in_fd` to `out_fd`. False on any failure.
bool CopyFileContents(int in_fd, int out_fd);
// Copies the first `size` bytes of the regular file `in_fd` into the empty file `out_fd`, at the same
// offsets, the data only: the holes of a sparse file stay holes (SEEK_DATA and SEEK_HOLE find them; the
// data goes by copy_file_range, in the kernel, else by reads and writes), and `out_fd` ends at `size`.
// False on any failure, errno telling why (ENOSPC when the copy's folder is full).
bool CopySparseFile(int in_fd, int out_fd, off_t size);
// Opens `file` for reading when it is a regular file (or a link to one): a FIFO or a device is refused
// before anything waits on it or reads from it. The open descriptor (the caller's to close); else the
// reason naming the file and the cause, when it cannot be opened or is not a regular file ("Cannot read
// FILE: not a regular file").
Result<int> OpenRegularFile(const std::filesystem::path& file);
// Reads up to `size` bytes at `offset`, going on after interruptions and short reads; the bytes read
// (fewer only at the end of the file), or -1 on a failure.
ssize_t ReadBytesAt(int fd, char* data, size_t size, off_t offset);
// The lines of a file's end, read from its end: finds, in blocks from the end of the first `size` bytes of
// the file open on `fd`, the last line that contains `marker`, then calls line(text, true) for it and
// line(text, false) for every later line, in order (a line ends at LF or CR LF; a last line without an
// end is a line). Nothing is called when no line contains it or the line is the file's first (`first`
// then says which). Reads only from that line on, and holds a block and one line at a time. False when
// a read fails (errno tells why).
struct LastLineFound {
  bool ok = true;         // no read failed
  bool found = false;     // the last line with the marker was found and is not the first line
  bool on_first = false;  // the last line with the marker is the file's first line
};
LastLineFound ReadFromLastLineWith(int fd, off_t size, std::string_view marker,
                                   const std::function<void(std::string_view line, bool first)>& line,
                                   size_t block = size_t{1} << 16);
// What a file of mode `mode` is, for a message that refuses it: "a folder", "a FIFO (named pipe)", "a
// character device", "a block device", "a socket", "a symbolic link", "a regular file".
std::string FileKindName(unsigned mode);

// Reads a small text file of kind `what` ("a PRINT.SCR file") whole: opened without waiting (a FIFO
// never blocks) and read only when it is a regular file of at most `limit` bytes, checked before the
// first byte is read. Its bytes; else the reason it cannot be read: "Cannot read FILE: " and the
// system's reason, what it is ("a FIFO (named pipe), not a regular file"), that it is larger than
// `what` can be, or "Not enough memory to read FILE".
Result<std::string> ReadSmallFile(const std::filesystem::path& file, size_t limit, const char* what);

// Reads the whole regular file `file`. Its bytes; else the reason naming the file and the cause, when it
// cannot be opened or read (a folder cannot be read), when it is larger than `limit` bytes ("Cannot
// read FILE: larger than 64 MB, too large for " `what`; checked before the first byte is read), or when
// memory runs out ("Not enough memory to read FILE").
Result<std::string> ReadWholeFile(const std::filesystem::path& file, size_t limit = static_cast<size_t>(-1),
                                  const char* what = "such a file");

}  // namespace tarmek
