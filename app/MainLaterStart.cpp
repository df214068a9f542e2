// The main window taking a later start of the program (app/InstanceChannel.h): its file or folder, and
// coming to the front.

#include <QApplication>
#include <QTimer>

#include "app/Main.h"

namespace tarmek {

namespace fs = std::filesystem;

namespace {

constexpr int kRetryMs = 250;

void BringToFront(QWidget* window) {
  if (window->isMinimized()) window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  window->show();
  window->raise();
  window->activateWindow();
  // A box or dialog open over it comes along, on top.
  if (QWidget* modal = QApplication::activeModalWidget()) {
    modal->raise();
    modal->activateWindow();
  }
}

}  // namespace

void TMainForm::TakeLaterStart(const std::optional<fs::path>& given) {
  if (given) given_path_ = *given;  // the latest start's file wins
  BringToFront(this);
  OpenLaterStartWhenFree();
}

void TMainForm::OpenLaterStartWhenFree() {
  // Before the start-up work is done, that work opens it when it ends (RunStartupWork).
  if (!given_path_ || !state_.startup_done) return;
  if (busy_ || in_startup_ || QApplication::activeModalWidget()) {
    QTimer::singleShot(kRetryMs, this, [this] { OpenLaterStartWhenFree(); });
    return;
  }
  const fs::path given = *given_path_;
  given_path_.reset();
  OpenOnGivenPath(given);
}

}  // namespace tarmek
