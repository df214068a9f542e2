#include "repair/delivery.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace tarmek {
namespace fs = std::filesystem;

namespace {

// Copies `src` whole into a new temporary file of `dest_folder`, with the permission bits of `src`,
// synced to disk. Its path, or nothing (and no file left) on any failure.
std::optional<fs::path> Stage(const fs::path& src, const fs::path& dest_folder) {
  const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return std::nullopt;
  }
  std::string temp = (dest_folder / kTemporaryNameTemplate).string();
  const int out = ::mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    ::close(in);
    return std::nullopt;
  }
  ::flock(out, LOCK_EX | LOCK_NB);  // held while written: a later run leaves a locked temporary alone
  bool ok = CopyFileContents(in, out) && ::fchmod(out, st.st_mode & 07777) == 0 && ::fsync(out) == 0;
  ok = (::close(out) == 0) && ok;
  ::close(in);
  if (!ok) {
    ::unlink(temp.c_str());
    return std::nullopt;
  }
  return fs::path(temp);
}

// A name whose place a file cannot take by a rename (a folder stands there).
bool Blocked(const fs::path& target) {
  struct stat st {};
  return ::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool DeliverFile(const fs::path& src, const fs::path& dest_folder, const std::string& dest_name) {
  const std::string name = dest_name.empty() ? src.filename().string() : dest_name;
  if (name.empty()) return false;
  return DeliverAll({{src, name}}, dest_folder) == DeliveryEnd::kDelivered;
}

DeliveryEnd DeliverAll(const std::vector<Delivery>& files, const fs::path& dest_folder,
                       const std::function<void(const fs::path&)>& delivered, const std::function<bool()>& stop) {
  std::vector<fs::path> staged;
  auto drop_from = [&staged](size_t first) {
    for (size_t i = first; i < staged.size(); ++i) ::unlink(staged[i].c_str());
  };
  for (const Delivery& file : files) {
    if (stop && stop()) {
      drop_from(0);
      return DeliveryEnd::kStopped;
    }
    std::optional<fs::path> temp;
    if (!file.name.empty() && !Blocked(dest_folder / file.name)) temp = Stage(file.source, dest_folder);
    if (!temp) {
      drop_from(0);
      return DeliveryEnd::kFailed;
    }
    staged.push_back(std::move(*temp));
  }
  for (size_t i = 0; i < files.size(); ++i) {
    const fs::path target = dest_folder / files[i].name;
    if (std::rename(staged[i].c_str(), target.c_str()) != 0) {
      drop_from(i);
      return DeliveryEnd::kFailed;
    }
    if (delivered) delivered(target);
  }
  return DeliveryEnd::kDelivered;
}

}  // namespace tarmek
