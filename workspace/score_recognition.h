#pragma once
// Recognition of the files the program works on: SCORE binary files by their trailer, SCORE EPS files
// by their second line.

#include <cstdint>
#include <filesystem>

namespace tarmek {

bool IsScoreBinaryFile(const std::filesystem::path& file);
bool IsScoreEpsFile(const std::filesystem::path& file);
// The same, with the file's size in `size` when it is one (one open for both).
bool IsScoreEpsFile(const std::filesystem::path& file, std::uintmax_t& size);

}  // namespace tarmek
