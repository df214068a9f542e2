#include "repair/line_buffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <utility>
#include <vector>

#include "platform/files.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarmek {

namespace {

// Storage of at least this size is mapped pages of its own, given back to the system when released.
constexpr size_t kMappedStorage = size_t{1} << 20;
// Files from this size on are read and checked in parts of this size.
constexpr size_t kPart = size_t{1} << 20;

size_t Parts(size_t size) { return size < 2 * kPart ? 1 : (size + kPart - 1) / kPart; }
// A block of a file read in blocks is read in parts of this size.
constexpr size_t kBlockPart = size_t{1} << 20;

// True when some LF at data[from, to) has no CR right before it.
bool HasLoneLf(const char* data, size_t from, size_t to) {
  size_t i = from;
  if (i == 0 && to > 0) {
    if (data[0] == '\n') return true;
    i = 1;
  }
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  for (; i + 16 <= to; i += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const int lfs = _mm_movemask_epi8(_mm_cmpeq_epi8(here, lf));
    if (lfs == 0) continue;
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i - 1));
    const int crs = _mm_movemask_epi8(_mm_cmpeq_epi8(before, cr));
    if ((lfs & ~crs) != 0) return true;
  }
#endif
  for (; i < to; ++i)
    if (data[i] == '\n' && data[i - 1] != '\r') return true;
  return false;
}


bool WriteVectors(int fd, std::vector<iovec>& iov) {
  size_t first = 0;
  while (first < iov.size()) {
    const int count = static_cast<int>(std::min<size_t>(iov.size() - first, IOV_MAX));
    ssize_t w = ::writev(fd, iov.data() + first, count);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    // Passes over what was written, part of a vector included.
    auto left = static_cast<size_t>(w);
    while (first < iov.size() && left >= iov[first].iov_len) left -= iov[first++].iov_len;
    if (left > 0) {
      iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
      iov[first].iov_len -= left;
    }
  }
  iov.clear();
  return true;
}

// Gathers what is to be written: long runs straight from where they are, short ones copied together.
class Gather {
 public:
  explicit Gather(int fd) : fd_(fd) {}
  bool Add(std::string_view bytes) {
    if (bytes.empty()) return true;
    if (bytes.size() >= kDirect) {
      // Long runs go out in pieces: one very large write is much slower on some systems than the same
      // bytes in pieces of a megabyte.
      Seal();
      while (!bytes.empty()) {
        const size_t n = std::min(bytes.size(), kMaxPending - std::min(pending_, kMaxPending));
        if (n == 0) {
          if (!Flush()) return false;
          continue;
        }
        iov_.push_back({const_cast<char*>(bytes.data()), n});
        pending_ += n;
        bytes.remove_prefix(n);
        if (pending_ >= kMaxPending && !Flush()) return false;
      }
    } else {
      if (!open_ || open_->size() + bytes.size() > kBlock) {
        Seal();
        open_ = &blocks_.emplace_back();  // a deque: the blocks listed before stay where they are
        open_->reserve(kBlock);
      }
      open_->append(bytes);
      pending_ += bytes.size();
    }
    if (iov_.size() + 1 >= kMaxVectors || blocks_.size() >= kMaxBlocks || pending_ >= kMaxPending) return Flush();
    return true;
  }
  bool Flush() {
    Seal();
    const bool ok = WriteVectors(fd_, iov_);
    blocks_.clear();
    pending_ = 0;
    return ok;
  }

 private:
  static constexpr size_t kDirect = 16384;
  static constexpr size_t kBlock = 1 << 16;
  static constexpr size_t kMaxBlocks = 16;
  static constexpr size_t kMaxVectors = IOV_MAX;
  static constexpr size_t kMaxPending = size_t{1} << 20;  // bytes of one write
  // The block being filled goes into the list before anything that comes after it.
  void Seal() {
    if (open_ && !open_->empty()) iov_.push_back({open_->data(), open_->size()});
    open_ = nullptr;
  }
  int fd_;
  std::vector<iovec> iov_;
  std::deque<std::string> blocks_;
  std::string* open_ = nullptr;
  size_t pending_ = 0;
};

}  // namespace

// ---- storage

LineBuffer::~LineBuffer() { Release(); }

LineBuffer::LineBuffer(const LineBuffer& other) { *this = other; }

LineBuffer& LineBuffer::operator=(const LineBuffer& other) {
  if (this == &other) return *this;
  Forget();
  Append(other.bytes());
  all_crlf_ = other.all_crlf_;
  changes_ = other.changes_;
  return *this;
}

LineBuffer::LineBuffer(LineBuffer&& other) noexcept { *this = std::move(other); }

LineBuffer& LineBuffer::operator=(LineBuffer&& other) noexcept {
  if (this == &other) return *this;
  Release();
  data_ = std::exchange(other.data_, nullptr);
  size_ = std::exchange(other.size_, 0);
  capacity_ = std::exchange(other.capacity_, 0);
  mapped_ = std::exchange(other.mapped_, false);
  all_crlf_ = std::exchange(other.all_crlf_, std::nullopt);
  changes_ = std::move(other.changes_);
  other.changes_.clear();
  return *this;
}

void LineBuffer::Release() {
  if (data_) {
    if (mapped_) ::munmap(data_, capacity_);
    else std::free(data_);
  }
  data_ = nullptr;
  size_ = capacity_ = 0;
  mapped_ = false;
  Forget();
}

void LineBuffer::Forget() {
  size_ = 0;
  all_crlf_.reset();
  changes_.clear();
}

void LineBuffer::Reserve(size_t capacity) {
  if (capacity <= capacity_) return;
  // Large storage is not kept from one file to the next: a smaller file takes smaller storage.
  char* fresh = nullptr;
  bool mapped = false;
  if (capacity >= kMappedStorage) {
    void* p = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    fresh = static_cast<char*>(p);
    mapped = true;
  } else {
    fresh = static_cast<char*>(std::malloc(capacity));
    if (!fresh) throw std::bad_alloc();
  }
  if (size_ > 0) std::memcpy(fresh, data_, size_);
  const size_t keep = size_;
  auto crlf = all_crlf_;
  auto changes = std::move(changes_);
  Release();
  data_ = fresh;
  capacity_ = capacity;
  mapped_ = mapped;
  size_ = keep;
  all_crlf_ = crlf;
  changes_ = std::move(changes);
}

void LineBuffer::Append(std::string_view bytes) {
  if (bytes.empty()) return;
  if (size_ + bytes.size() > capacity_) Reserve(std::max(size_ + bytes.size(), 2 * capacity_ + 64));
  std::memcpy(data_ + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
  all_crlf_.reset();
}

// ---- walking

LineBuffer::const_iterator::const_iterator(const LineBuffer* buffer, size_t start) : buffer_(buffer), start_(start) {
  Find();
}

void LineBuffer::const_iterator::Find() {
  const LineBuffer& b = *buffer_;
  while (start_ < b.size_) {
    const void* lf = std::memchr(b.data_ + start_, '\n', b.size_ - start_);
    if (lf) {
      const auto at = static_cast<size_t>(static_cast<const char*>(lf) - b.data_);
      next_ = at + 1;
      end_ = (at > start_ && b.data_[at - 1] == '\r') ? at - 1 : at;
    } else {
      end_ = next_ = b.size_;
    }
    const Change* change = b.ChangeAt(start_);
    if (!change || !change->deleted) return;
    start_ = next_;
  }
  start_ = end_ = next_ = b.size_;
}

std::string_view LineBuffer::const_iterator::operator*() const {
  if (const Change* change = buffer_->ChangeAt(start_)) return change->text;
  return std::string_view(buffer_->data_ + start_, end_ - start_);
}

LineBuffer::const_iterator& LineBuffer::const_iterator::operator++() {
  start_ = next_;
  Find();
  return *this;
}

LineBuffer::const_iterator LineBuffer::end() const {
  const_iterator it;
  it.buffer_ = this;
  it.start_ = it.end_ = it.next_ = size_;
  return it;
}

const LineBuffer::Change* LineBuffer::ChangeAt(size_t offset) const {
  if (changes_.empty()) return nullptr;
  auto it = changes_.find(offset);
  return it == changes_.end() ? nullptr : &it->second;
}

LineBuffer::const_iterator LineBuffer::Line(size_t index) const {
  auto it = begin();
  for (; index > 0 && it != end(); --index) ++it;
  return it;
}

std::string LineBuffer::operator[](size_t index) const {
  auto it = Line(index);
  return it == end() ? std::string() : std::string(*it);
}

bool LineBuffer::operator==(const LineBuffer& other) const {
  return std::equal(begin(), end(), other.begin(), other.end());
}

// ---- searching

size_t LineBuffer::LineStartOf(size_t pos, size_t floor) const {
  if (pos <= floor) return floor;
  const void* lf = ::memrchr(data_ + floor, '\n', pos - floor);
  return lf ? static_cast<size_t>(static_cast<const char*>(lf) - data_) + 1 : floor;
}

size_t LineBuffer::NextStart(size_t start) const {
  const void* lf = std::memchr(data_ + start, '\n', size_ - start);
  return lf ? static_cast<size_t>(static_cast<const char*>(lf) - data_) + 1 : size_;
}

LineBuffer::const_iterator LineBuffer::FindFirst(std::string_view text, const_iterator from) const {
  if (text.find_first_of("\r\n") != std::string_view::npos || text.empty()) {
    for (auto it = from; it != end(); ++it)
      if ((*it).find(text) != std::string_view::npos) return it;
    return end();
  }
  // A text without line ends lies inside one line wherever it is found in the bytes.
  size_t pos = from.start_;
  while (pos < size_) {
    auto change = changes_.lower_bound(pos);
    const size_t limit = change == changes_.end() ? size_ : change->first;
    if (limit > pos) {
      const void* hit = ::memmem(data_ + pos, limit - pos, text.data(), text.size());
      if (hit) return const_iterator(this, LineStartOf(static_cast<size_t>(static_cast<const char*>(hit) - data_), pos));
    }
    if (change == changes_.end()) break;
    if (!change->second.deleted && change->second.text.find(text) != std::string::npos)
      return const_iterator(this, change->first);
    pos = NextStart(change->first);
  }
  return end();
}

LineBuffer::const_iterator LineBuffer::FindLast(std::string_view text) const {
  if (!changes_.empty() || text.empty() || text.find_first_of("\r\n") != std::string_view::npos) {
    auto last = end();
    for (auto it = begin(); it != end(); ++it)
      if ((*it).find(text) != std::string_view::npos) last = it;
    return last;
  }
  // From the end backwards, by the text's first character.
  size_t pos = size_;
  while (pos > 0) {
    const void* c = ::memrchr(data_, text[0], pos);
    if (!c) break;
    const auto at = static_cast<size_t>(static_cast<const char*>(c) - data_);
    if (at + text.size() <= size_ && std::memcmp(data_ + at, text.data(), text.size()) == 0)
      return const_iterator(this, LineStartOf(at, 0));
    pos = at;
  }
  return end();
}

// ---- filling

LineBuffer::LineBuffer(std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) push_back(line);
}

void LineBuffer::Assign(std::string_view data) {
  Forget();
  Append(data);
}

bool LineBuffer::ReadFile(const std::filesystem::path& file, const ParallelFor& parallel) {
  Forget();
  // Without waiting: a FIFO under the name is refused below rather than waited on.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                  ReadOpenFile(fd, static_cast<size_t>(st.st_size), parallel);
  ::close(fd);
  return ok;
}

bool LineBuffer::ReadOpenFile(int fd, size_t size, const ParallelFor& parallel) {
  Forget();
  if (capacity_ > 2 * size + kMappedStorage || (mapped_ && size < kMappedStorage)) Release();
  Reserve(size + 1);
  const size_t parts = Parts(size);
  std::atomic<bool> failed{false}, short_read{false}, lone_lf{false};
  RunParallel(parallel, parts, [&](size_t k) {
    const size_t from = k * kPart;
    const size_t n = parts == 1 ? size : std::min(kPart, size - from);
    const ssize_t r = ReadBytesAt(fd, data_ + from, n, static_cast<off_t>(from));
    if (r < 0) failed = true;
    else if (static_cast<size_t>(r) < n) short_read = true;
    else if (HasLoneLf(data_, k == 0 ? 0 : from + 1, from + n)) lone_lf = true;
  });
  // The first byte of each later part, now that the part before it is in.
  for (size_t k = 1; k < parts && !lone_lf && !short_read; ++k)
    if (data_[k * kPart] == '\n' && data_[k * kPart - 1] != '\r') lone_lf = true;
  if (failed) {
    Forget();
    return false;
  }
  if (short_read) {
    // The file shrank since fstat: it is read again as it is now, from the start.
    for (;;) {
      if (size_ == capacity_) Reserve(2 * capacity_ + 4096);
      const ssize_t r = ReadBytesAt(fd, data_ + size_, capacity_ - size_, static_cast<off_t>(size_));
      if (r < 0) {
        Forget();
        return false;
      }
      size_ += static_cast<size_t>(r);
      if (size_ < capacity_) return true;
    }
  }
  size_ = size;
  // A file that grew after fstat: the rest is taken too.
  for (;;) {
    if (size_ == capacity_) Reserve(2 * capacity_ + 4096);
    const ssize_t r = ReadBytesAt(fd, data_ + size_, capacity_ - size_, static_cast<off_t>(size_));
    if (r < 0) {
      Forget();
      return false;
    }
    if (r == 0) break;
    size_ += static_cast<size_t>(r);
    lone_lf = true;  // not looked at: the slow writer is always right
  }
  if (!lone_lf) all_crlf_ = true;
  return true;
}

bool LineBuffer::ReadHead(int fd, size_t lines) {
  Forget();
  constexpr size_t kStep = 4096;
  size_t found = 0;
  for (;;) {
    if (size_ + kStep > capacity_) Reserve(std::max(size_ + kStep, 2 * capacity_));
    const ssize_t r = ReadBytesAt(fd, data_ + size_, kStep, static_cast<off_t>(size_));
    if (r < 0) {
      Forget();
      return false;
    }
    const char* from = data_ + size_;
    size_ += static_cast<size_t>(r);
    found += static_cast<size_t>(std::count(from, static_cast<const char*>(data_ + size_), '\n'));
    if (found >= lines || static_cast<size_t>(r) < kStep) return true;
  }
}

bool LineBuffer::ReadBlock(int fd, size_t offset, size_t length, size_t& taken, const ParallelFor& parallel) {
  Forget();
  taken = 0;
  length = std::max<size_t>(length, 1);
  bool lone_lf = false;  // a lone LF among the first `checked` bytes
  size_t checked = 0;
  for (;;) {
    if (size_ + length > capacity_) Reserve(size_ + length);
    ssize_t r = 0;
    if (size_ == 0 && parallel && length >= 2 * kBlockPart) {
      // In parts at once; the bytes read are the parts up to the first short one.
      // Each part is checked for lone LFs as it comes in (its first byte once the part before it is in).
      const size_t parts = (length + kBlockPart - 1) / kBlockPart;
      std::vector<ssize_t> got(parts);
      std::vector<char> lone(parts, 0);
      RunParallel(parallel, parts, [&](size_t k) {
        const size_t n = std::min(kBlockPart, length - k * kBlockPart);
        got[k] = ReadBytesAt(fd, data_ + k * kBlockPart, n, static_cast<off_t>(offset + k * kBlockPart));
        if (got[k] > 0) {
          const size_t from = k * kBlockPart;
          lone[k] = HasLoneLf(data_, k == 0 ? 0 : from + 1, from + static_cast<size_t>(got[k]));
        }
      });
      for (size_t k = 0; k < parts; ++k) {
        if (got[k] < 0) {
          r = -1;
          break;
        }
        r += got[k];
        if (lone[k] || (k > 0 && got[k] > 0 && data_[k * kBlockPart] == '\n' && data_[k * kBlockPart - 1] != '\r'))
          lone_lf = true;
        if (static_cast<size_t>(got[k]) < std::min(kBlockPart, length - k * kBlockPart)) break;
      }
      checked = static_cast<size_t>(std::max<ssize_t>(r, 0));
    } else {
      r = ReadBytesAt(fd, data_ + size_, length, static_cast<off_t>(offset + size_));
    }
    if (r < 0) {
      Forget();
      return false;
    }
    const size_t before = size_;
    size_ += static_cast<size_t>(r);
    if (static_cast<size_t>(r) < length) break;  // the end of the file
    // Cut after the last line end of what was read; a line longer than the block is read on.
    if (const void* lf = ::memrchr(data_ + before, '\n', size_ - before)) {
      size_ = static_cast<size_t>(static_cast<const char*>(lf) - data_) + 1;
      break;
    }
  }
  taken = size_;
  // What the parts found holds for the block as cut when nothing was read after them.
  if (lone_lf) all_crlf_ = false;
  else if (checked >= size_ && size_ > 0) all_crlf_ = true;
  return true;
}

bool LineBuffer::ReadRange(int fd, size_t offset, size_t length) {
  Forget();
  if (length > capacity_) Reserve(length);
  const ssize_t r = ReadBytesAt(fd, data_, length, static_cast<off_t>(offset));
  if (r < 0) return false;
  size_ = static_cast<size_t>(r);
  return true;
}

void LineBuffer::push_back(std::string_view line) {
  if (size_ > 0 && data_[size_ - 1] != '\n') {
    // The last line has no end yet: it gets one, and keeps its text as it is (a CR at its end included).
    const size_t last = LineStartOf(size_, 0);
    if (data_[size_ - 1] == '\r' && !ChangeAt(last))
      changes_[last] = {false, std::string(data_ + last, size_ - last)};
    Append("\n");
  }
  const size_t start = size_;
  if (line.find('\n') == std::string_view::npos && (line.empty() || line.back() != '\r')) {
    Append(line);
    Append("\n");
  } else {
    // A text that would not read back as one line is held on its own.
    Append("\n");
    changes_[start] = {false, std::string(line)};
  }
}

// ---- changing

void LineBuffer::Replace(const_iterator line, std::string text) {
  Change& change = changes_[line.start_];
  if (change.deleted) return;
  change.text = std::move(text);
}

void LineBuffer::Erase(const_iterator line) {
  Change& change = changes_[line.start_];
  if (change.deleted) return;
  change.deleted = true;
  change.text.clear();
}

// ---- writing

bool LineBuffer::AllLineEndsCrLf() const {
  if (!all_crlf_) all_crlf_ = !HasLoneLf(data_, 0, size_);
  return *all_crlf_;
}

bool LineBuffer::WriteTo(int fd) const {
  Gather out(fd);
  if (!AllLineEndsCrLf()) {
    for (std::string_view line : *this)
      if (!out.Add(line) || !out.Add("\r\n")) return false;
    return out.Flush();
  }
  // Every line as read already ends with CR LF: the bytes go out as they are, between the changed lines.
  size_t pos = 0;
  for (const auto& [offset, change] : changes_) {
    if (offset > pos && !out.Add(std::string_view(data_ + pos, offset - pos))) return false;
    if (!change.deleted && (!out.Add(change.text) || !out.Add("\r\n"))) return false;
    pos = NextStart(offset);
  }
  if (pos < size_) {
    if (!out.Add(std::string_view(data_ + pos, size_ - pos))) return false;
    if (data_[size_ - 1] != '\n' && !out.Add("\r\n")) return false;
  }
  return out.Flush();
}

}  // namespace tarmek
