/*
 * Keeps window geometries in an ini file, one entry for each key, in base64 so that Qt's binary
 * data stays plain text; with an empty file path, nothing is read or written.
 */
#include "widgets/WindowPlaces.h"

#include <QByteArray>
#include <QSettings>
#include <QWidget>

namespace tarmek {

namespace {

QString Key(const QString& key) { return key + QStringLiteral("/geometry"); }

}  // namespace

std::filesystem::path WindowPlaces::Beside(const std::filesystem::path& settings_file) {
  return settings_file.parent_path() / "windows.ini";
}

bool WindowPlaces::Restore(QWidget* window, const QString& key) const {
  std::error_code ec;
  if (file_.empty() || !std::filesystem::is_regular_file(file_, ec)) return false;
  const QSettings places(QString::fromStdString(file_.string()), QSettings::IniFormat);
  const QByteArray geometry = QByteArray::fromBase64(places.value(Key(key)).toByteArray());
  // A missing entry gives an empty array, so the window stays where it is and the caller gets
  // false.
  return !geometry.isEmpty() && window->restoreGeometry(geometry);
}

bool WindowPlaces::Keep(const QWidget* window, const QString& key) const {
  if (file_.empty()) return false;
  QSettings places(QString::fromStdString(file_.string()), QSettings::IniFormat);
  places.setValue(Key(key), window->saveGeometry().toBase64());
  // Writes at once, so that the status below covers the writing too.
  places.sync();
  return places.status() == QSettings::NoError;
}

}  // namespace tarmek
