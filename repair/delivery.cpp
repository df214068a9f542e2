#include "repair/delivery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace tarmek {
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

bool DeliverFile(const std::filesystem::path& src, const std::filesystem::path& dest_folder,
                 const std::string& dest_name) {
  const std::string name = dest_name.empty() ? src.filename().string() : dest_name;
  if (name.empty()) return false;
  int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return false;
  }
  std::string tmpl = (dest_folder / ("." + name + ".XXXXXX")).string();
  int out = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = CopyFileContents(in, out) && ::fchmod(out, st.st_mode & 07777) == 0 && ::fsync(out) == 0;
  ok = (::close(out) == 0) && ok;
  ::close(in);
  if (ok) ok = std::rename(tmpl.c_str(), (dest_folder / name).c_str()) == 0;
  if (!ok) ::unlink(tmpl.c_str());
  return ok;
}

}  // namespace tarmek
