#include "conversion/ConsoleWindow.h"

#include <QGuiApplication>
#include <xcb/xcb.h>

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QtMath>

#include "conversion/console_placement.h"
#include "conversion/pty_console.h"

namespace tarmek {

namespace {
constexpr int kMargin = 4;
const QColor kBackground(0, 0, 0);
const QColor kForeground(192, 192, 192);
}  // namespace

ConsoleWindow::ConsoleWindow(const QString& title, Console& console) : console_(console) {
  setWindowTitle(title);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  font_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font_.setStyleHint(QFont::Monospace);
  font_.setFixedPitch(true);
  QFontMetricsF metrics(font_);
  const qreal row_width = metrics.horizontalAdvance(QString(kConsoleColumns, QLatin1Char('M')));
  setFixedSize(2 * kMargin + qCeil(row_width), 2 * kMargin + kConsoleRows * QFontMetrics(font_).height());
}

void ConsoleWindow::paintEvent(QPaintEvent*) {
  shown_rows_.clear();
  if (!console_.ReadScreen(shown_rows_)) shown_rows_.assign(kConsoleRows, std::string(kConsoleColumns, ' '));
  QPainter painter(this);
  painter.fillRect(rect(), kBackground);
  painter.setFont(font_);
  painter.setPen(kForeground);
  QFontMetrics metrics(font_);
  int y = kMargin + metrics.ascent();
  for (const std::string& row : shown_rows_) {
    painter.drawText(kMargin, y, QString::fromLatin1(row.data(), static_cast<int>(row.size())));
    y += metrics.height();
  }
}

void ConsoleWindow::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      console_.TypeKey('\r');
      return;
    case Qt::Key_Backspace:
      console_.TypeKey('\b');
      return;
    default:
      break;
  }
  const QByteArray bytes = event->text().toUtf8();
  if (bytes.isEmpty()) {
    QWidget::keyPressEvent(event);
    return;
  }
  for (char c : bytes) console_.TypeKey(c);
}

bool ConsoleWindow::focusNextPrevChild(bool) { return false; }

void ConsoleWindow::closeEvent(QCloseEvent* event) {
  closed_by_user_ = true;
  console_.ConsoleWindowClosed();
  QWidget::closeEvent(event);
  if (on_closed_by_user) on_closed_by_user();
}

namespace {

// Tells the X window manager that `window` belongs to `neighbour` (WM_TRANSIENT_FOR), so that it is kept
// above it: a box the main window shows next raises the main window, and would otherwise bury the
// console under it where they overlap. Only the window manager hears of it: for Qt the console stays a
// window of its own, which the main window's boxes do not block. Elsewhere than on X11, nothing.
void KeepAbove(QWidget* window, QWidget* neighbour) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return;
  const xcb_window_t owner = static_cast<xcb_window_t>(neighbour->winId());
  const xcb_window_t own = static_cast<xcb_window_t>(window->winId());
  xcb_change_property(x11->connection(), XCB_PROP_MODE_REPLACE, own, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32,
                      1, &owner);
  xcb_flush(x11->connection());
}

}  // namespace

QtConsoleWindowHost::~QtConsoleWindowHost() { CloseConsoleWindow(); }

bool QtConsoleWindowHost::CreateConsoleWindow(const std::string& title, Console& console) {
  CloseConsoleWindow();
  window_ = new ConsoleWindow(QString::fromStdString(title), console);
  window_->on_closed_by_user = [this] {
    if (on_closed_by_user_) on_closed_by_user_();
  };
  posting_target_ = window_;
  repaint_pending_ = false;
  return window_->windowTitle() == QString::fromStdString(title);
}

std::vector<std::string> QtConsoleWindowHost::TopLevelWindowTitles() {
  std::vector<std::string> titles;
  for (QWidget* w : QApplication::topLevelWidgets()) titles.push_back(w->windowTitle().toStdString());
  return titles;
}

bool QtConsoleWindowHost::ConsoleWindowExists() { return !window_.isNull(); }

void QtConsoleWindowHost::ShowConsoleWindow(bool visible) {
  if (!window_) return;
  if (visible) {
    // A window the user closed has ended its program; it is not brought back.
    if (window_->ClosedByUser()) return;
    if (!window_->Placed()) Place();
    window_->show();
    if (neighbour_) KeepAbove(window_, neighbour_);  // after show(), which resets the hint
    window_->raise();
    window_->activateWindow();
  } else {
    window_->hide();
  }
}

void QtConsoleWindowHost::Place() {
  window_->SetPlaced();
  if (!neighbour_ || !neighbour_->isVisible()) return;
  const QScreen* screen = neighbour_->screen() ? neighbour_->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QRect main = neighbour_->frameGeometry();
  // The console's frame is not known before it is first shown: take the main window's frame margins.
  const QSize frame = main.size() - neighbour_->size();
  const QSize outer = window_->size() + frame;
  const PlacedOrigin at = BesideMainWindow({area.x(), area.y(), area.width(), area.height()},
                                           {main.x(), main.y(), main.width(), main.height()}, outer.width(),
                                           outer.height());
  window_->move(at.left, at.top);
}

void QtConsoleWindowHost::CloseConsoleWindow() {
  posting_target_ = nullptr;
  delete window_.data();  // its queued repaints go with it
  window_ = nullptr;
}

void QtConsoleWindowHost::ScreenChanged() {
  // Reader thread: one repaint request at a time; the window's thread clears the flag and repaints.
  if (!posting_target_ || repaint_pending_.exchange(true)) return;
  ConsoleWindow* target = posting_target_;
  std::atomic<bool>* pending = &repaint_pending_;
  QMetaObject::invokeMethod(
      target,
      [target, pending] {
        pending->store(false);
        target->update();
      },
      Qt::QueuedConnection);
}

}  // namespace tarmek
