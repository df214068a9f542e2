#pragma once
// Recognition of the files the program works on: SCORE binary files by their trailer, SCORE EPS files
// by their second line.

#include <cstdint>
#include <filesystem>
#include <string>

namespace tarmek {

bool IsScoreBinaryFile(const std::filesystem::path& file);
bool IsScoreEpsFile(const std::filesystem::path& file);
// The same for `name` in the folder open as `folder` (a descriptor; AT_FDCWD for the current folder):
// a long list of one folder's names is checked without walking the folder's path for each.
bool IsScoreBinaryFileAt(int folder, const char* name);
bool IsScoreEpsFileAt(int folder, const char* name);
// The same, with the file's size in `size` when it is one (one open for both).
bool IsScoreEpsFile(const std::filesystem::path& file, std::uintmax_t& size);
// Why `file` is no SCORE EPS file, for a message: "cannot be read: REASON", "not a regular file", or
// "not a SCORE EPS file: " and what it lacks ("line 2 has no Creator: SCORE", "it has no line 2", "it
// begins with the binary header of a DOS EPS file", "it is shorter than an EPS header"); "not a SCORE
// EPS file" alone when none of these (a file without write permission).
std::string WhyNotScoreEps(const std::filesystem::path& file);

}  // namespace tarmek
