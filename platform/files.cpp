#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tarmek {

bool IsProgramTemporaryName(std::string_view name) {
  const std::string_view pattern = kTemporaryNameTemplate;
  const std::string_view prefix = pattern.substr(0, pattern.find('X'));
  if (name.size() != pattern.size() || !name.starts_with(prefix)) return false;
  for (char c : name.substr(prefix.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

bool WriteAllBytes(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t w = ::write(fd, data, size);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    size -= static_cast<size_t>(w);
  }
  return true;
}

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

int OpenRegularFile(const std::filesystem::path& file, std::string& error) {
  // O_NONBLOCK: opening a FIFO does not wait for a writer; it is refused by the check that follows.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = "Cannot open " + file.string() + ": " + std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = "Cannot read " + file.string() + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  if (S_ISDIR(st.st_mode)) {
    error = "Cannot read " + file.string() + ": " + std::strerror(EISDIR);
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "Cannot read " + file.string() + ": not a regular file";
    ::close(fd);
    return -1;
  }
  return fd;
}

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

bool ReadWholeFile(const std::filesystem::path& file, std::string& data, std::string& error) {
  data.clear();
  const int fd = OpenRegularFile(file, error);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) == 0) data.reserve(static_cast<size_t>(st.st_size));
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t r = ::read(fd, buf.data(), buf.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      error = "Cannot read " + file.string() + ": " + std::strerror(errno);
      ::close(fd);
      data.clear();
      return false;
    }
    if (r == 0) break;
    data.append(buf.data(), static_cast<size_t>(r));
  }
  ::close(fd);
  return true;
}

}  // namespace tarmek
