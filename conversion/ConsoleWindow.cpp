#include "conversion/ConsoleWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QtMath>

#include "conversion/console_placement.h"
#include "conversion/uConsoleLib.h"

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
}

QtConsoleWindowHost::~QtConsoleWindowHost() { CloseConsoleWindow(); }

bool QtConsoleWindowHost::CreateConsoleWindow(const std::string& title, Console& console) {
  CloseConsoleWindow();
  window_ = new ConsoleWindow(QString::fromStdString(title), console);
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
