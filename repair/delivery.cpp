#include "repair/delivery.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"
#include "repair/delivery_temporary.h"

namespace tarmek {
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
  std::string tmpl = (dest_folder / (std::string(kDeliveryTemporaryPrefix) + "XXXXXX")).string();
  int out = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (out < 0) {
    ::close(in);
    return false;
  }
  ::flock(out, LOCK_EX | LOCK_NB);  // held while written: a later run leaves a locked temporary alone
  bool ok = CopyFileContents(in, out) && ::fchmod(out, st.st_mode & 07777) == 0 && ::fsync(out) == 0;
  ok = (::close(out) == 0) && ok;
  ::close(in);
  if (ok) ok = std::rename(tmpl.c_str(), (dest_folder / name).c_str()) == 0;
  if (!ok) ::unlink(tmpl.c_str());
  return ok;
}

}  // namespace tarmek
