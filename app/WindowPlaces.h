#pragma once
// Where the program's windows were: their sizes kept between starts in "windows.ini" beside the
// settings file (never in tarmek32.dat, whose bytes are the settings' own), one group per window.

#include <QSize>
#include <QString>
#include <filesystem>
#include <optional>

namespace tarmek {

// windows.ini in the folder of the settings file (app/settings_file.h's SettingsPath()).
std::filesystem::path WindowPlacesPath();

// The size kept for `window`, when one was kept and it is a sensible one.
std::optional<QSize> StoredWindowSize(const QString& window);

// Keeps `size` for `window`. Nothing is written when the settings folder is not there (the program
// makes it at start) or cannot be written: a size is not worth a message.
void StoreWindowSize(const QString& window, QSize size);

}  // namespace tarmek
