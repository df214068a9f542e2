#pragma once
// Where the program's windows were: their size, place and maximised state, kept between starts in a
// file of their own beside the settings file ("windows.ini"), never in the settings file itself, whose
// bytes stay those the program has always written.

#include <QString>
#include <filesystem>

class QWidget;

namespace tarmek {

class WindowPlaces {
 public:
  explicit WindowPlaces(std::filesystem::path file) : file_(std::move(file)) {}

  // The file of the windows' places in the folder of `settings_file`.
  static std::filesystem::path Beside(const std::filesystem::path& settings_file);

  // Puts `window` where Keep last found it under `key`. False, the window left as it is, when nothing
  // was kept under `key` or what was kept cannot be read. A place that no screen shows any more is
  // moved onto a screen.
  bool Restore(QWidget* window, const QString& key) const;
  // Keeps the size, place and state of `window` under `key`. False when the file cannot be written.
  bool Keep(const QWidget* window, const QString& key) const;

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
};

}  // namespace tarmek
