/*
 * Feeds a program's output through libvterm and reads the resulting cells back as ASCII rows.
 * Until Open has succeeded there is no screen, and Feed and Read give nothing. While Feed runs,
 * libvterm calls back with answers and the title, which are kept in members under the mutex Feed
 * already holds; the callbacks must therefore not lock it again.
 */
#include "platform/terminal_screen.h"

#include <vterm.h>

#include <cstdlib>
#include <new>
#include <utility>

namespace tarmek {

// libvterm allocates through calloc, and where calloc fails from a zeroed reserve taken before the
// screen is made.
struct TerminalScreen::Memory {
  static constexpr size_t kReserve = 512 * 1024;
  char* reserve = static_cast<char*>(std::calloc(1, kReserve));
  size_t used = 0;
  bool reserve_taken = false;
  VTermAllocatorFunctions functions{&Allocate, &Free};

  ~Memory() { std::free(reserve); }
  static void* Allocate(size_t size, void* data) {
    if (void* p = std::calloc(1, size)) return p;
    auto* m = static_cast<Memory*>(data);
    // Rounds up to a multiple of 16 so that the next block from the reserve stays aligned: 20
    // bytes take 32.
    size = (size + 15) & ~size_t{15};
    // Subtracting cannot wrap, as `used` never exceeds kReserve.
    if (!m->reserve || kReserve - m->used < size) return nullptr;
    m->reserve_taken = true;
    // Hands out the old offset and moves `used` on: with 32 used, a request for 48 gets offset 32
    // and leaves 80 used.
    return m->reserve + std::exchange(m->used, m->used + size);
  }
  static void Free(void* p, void* data) {
    auto* m = static_cast<Memory*>(data);
    // A block inside the reserve did not come from calloc by itself, so free() must not see it;
    // its space is not handed out again.
    if (m->reserve && p >= m->reserve && p < m->reserve + kReserve) return;  // the reserve goes whole
    std::free(p);
  }
};

struct TerminalScreen::Callbacks {
  static int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
    // mutex_ is held: this comes from inside Feed.
    if (prop == VTERM_PROP_TITLE && value->string) {
      std::string& title = static_cast<TerminalScreen*>(user)->title_;
      title.assign(value->string);
      if (title.size() > 256) title.resize(256);
    }
    return 1;
  }
};

TerminalScreen::TerminalScreen(int rows, int columns) : rows_(rows), columns_(columns) {}

TerminalScreen::~TerminalScreen() { Close(); }

bool TerminalScreen::Open() {
  std::lock_guard lock(mutex_);
  // The old terminal has to go before its Memory is replaced, because freeing it calls
  // Memory::Free with that object.
  CloseLocked();
  memory_ = std::unique_ptr<Memory>(new (std::nothrow) Memory);
  if (!memory_ || !memory_->reserve) return false;
  vterm_ = vterm_new_with_allocator(rows_, columns_, &memory_->functions, memory_.get());
  if (!vterm_) return false;
  vterm_set_utf8(vterm_, 1);
  vterm_output_set_callback(vterm_, &TerminalScreen::OnReply, this);
  VTermScreen* screen = vterm_obtain_screen(vterm_);
  // Static because libvterm keeps the pointer to this table beyond the call.
  static const VTermScreenCallbacks kCallbacks = [] {
    VTermScreenCallbacks c{};
    c.settermprop = &Callbacks::SetTermProp;
    return c;
  }();
  if (screen) {
    vterm_screen_set_callbacks(screen, &kCallbacks, this);
    vterm_screen_reset(screen, 1);
  }
  // Tested last, once the set-up's allocations are done, so that a dip into the reserve at any
  // step counts.
  if (!screen || memory_->reserve_taken) {  // no memory to spare for the session
    vterm_free(vterm_);
    vterm_ = nullptr;
    return false;
  }
  return true;
}

void TerminalScreen::Close() {
  std::lock_guard lock(mutex_);
  CloseLocked();
}

// The terminal is freed first, while the allocator it returns its blocks to still exists. Safe to
// repeat, since vterm_ is set to null.
void TerminalScreen::CloseLocked() {
  if (vterm_) vterm_free(vterm_);
  vterm_ = nullptr;
  memory_.reset();
  reply_.clear();
  title_.clear();
}

void TerminalScreen::OnReply(const char* bytes, size_t length, void* user) {
  static_cast<TerminalScreen*>(user)->reply_.append(bytes, length);  // mutex_ is held
}


std::string TerminalScreen::Title() const {
  std::lock_guard lock(mutex_);
  return title_;
}

std::string TerminalScreen::Feed(const char* bytes, size_t length) {
  std::string reply;
  std::lock_guard lock(mutex_);
  if (!vterm_) return reply;
  vterm_input_write(vterm_, bytes, length);
  // Takes the answers gathered during this write and leaves reply_ empty, so that none is given
  // back twice.
  reply.swap(reply_);
  return reply;
}

bool TerminalScreen::Read(std::vector<std::string>& rows) const {
  std::lock_guard lock(mutex_);
  if (!vterm_) {
    rows.clear();
    return false;
  }
  VTermScreen* screen = vterm_obtain_screen(vterm_);
  for (int r = 0; r < rows_; ++r) {
    std::string line(static_cast<size_t>(columns_), ' ');
    for (int c = 0; c < columns_; ++c) {
      VTermScreenCell cell{};
      // A cell that cannot be read keeps the blank the line was filled with.
      if (!vterm_screen_get_cell(screen, VTermPos{r, c}, &cell)) continue;
      // Only the cell's first code point counts; combining marks after it are dropped. An empty
      // cell holds 0 and stays blank, and -1 marks the right half of a wide character, which thus
      // reads as '?' and a blank.
      const uint32_t ch = cell.chars[0];
      if (ch >= 0x20 && ch < 0x7F) {
        line[c] = static_cast<char>(ch);
      } else if (ch >= 0x80 && ch != static_cast<uint32_t>(-1)) {
        line[c] = '?';
      }
    }
    rows.push_back(std::move(line));
  }
  return true;
}

}  // namespace tarmek
