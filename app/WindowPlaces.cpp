/*
 * Keeps window sizes in an INI file that each read or write opens anew through a short-lived
 * QSettings, so the calls share no object.
 */
#include "app/WindowPlaces.h"

#include <QSettings>

#include "app/settings_file.h"

namespace tarmek {

namespace fs = std::filesystem;

fs::path WindowPlacesPath() { return SettingsPath().parent_path() / "windows.ini"; }

namespace {

QSettings Places() { return QSettings(QString::fromStdString(WindowPlacesPath().string()), QSettings::IniFormat); }

}  // namespace

std::optional<QSize> StoredWindowSize(const QString& window) {
  std::error_code ec;
  if (!fs::is_regular_file(WindowPlacesPath(), ec)) return std::nullopt;
  const QSize size = Places().value(window + QStringLiteral("/size")).toSize();
  // A missing value gives an invalid QSize. Both sides must reach 100: 100x100 is taken, 99x400 is
  // not.
  if (!size.isValid() || size.width() < 100 || size.height() < 100) return std::nullopt;
  return size;
}

void StoreWindowSize(const QString& window, QSize size) {
  std::error_code ec;
  if (!fs::is_directory(WindowPlacesPath().parent_path(), ec)) return;
  QSettings places = Places();
  places.setValue(window + QStringLiteral("/size"), size);
  places.sync();
}

}  // namespace tarmek
