#include "platform/files.h"

#include <unistd.h>

#include <cerrno>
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

}  // namespace tarmek
