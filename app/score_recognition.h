#pragma once
// Recognition of the files the program works on: SCORE binary files by their trailer, SCORE EPS files
// by their second line.

#include <filesystem>

namespace tarmek {

bool IsScoreBinaryFile(const std::filesystem::path& file);
bool IsScoreEpsFile(const std::filesystem::path& file);

}  // namespace tarmek
