#include "widgets/ReopenInPlace.h"

#include <QEvent>
#include <QPoint>
#include <QWidget>

namespace tarmek {

namespace {

class KeepsPlace : public QObject {
 public:
  explicit KeepsPlace(QWidget* window) : QObject(window), window_(window) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_ || event->spontaneous()) return false;
    if (event->type() == QEvent::Hide) {
      // Where its frame was: move() places the frame, whose size the window manager has told by now.
      kept_ = window_->frameGeometry().topLeft();
      has_kept_ = true;
    } else if (event->type() == QEvent::Show && has_kept_) {
      window_->move(kept_);
    }
    return false;
  }

 private:
  QWidget* window_;
  QPoint kept_;
  bool has_kept_ = false;
};

}  // namespace

void ReopenInPlace(QWidget* window) { window->installEventFilter(new KeepsPlace(window)); }

}  // namespace tarmek
