#pragma once
// Whole-buffer writes and copies over POSIX descriptors, going on after interruptions.

#include <cstddef>

namespace tarmek {

// Writes all `size` bytes of `data` to `fd`. False on any failure.
bool WriteAllBytes(int fd, const char* data, size_t size);
// Copies everything left to read from `in_fd` to `out_fd`. False on any failure.
bool CopyFileContents(int in_fd, int out_fd);

}  // namespace tarmek
