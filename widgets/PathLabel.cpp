/*
 * Draws a label that shortens its text in the middle when it is too wide, and offers the whole
 * text as a tooltip. CutCaption decides for both, so they agree at any width.
 */
#include "widgets/PathLabel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace tarmek {

QString PathLabel::CutCaption() const {
  // An empty result means the text fits, an exact fit included.
  return fontMetrics().horizontalAdvance(text()) > contentsRect().width() ? text() : QString();
}

bool PathLabel::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    const QString whole = CutCaption();
    if (whole.isEmpty()) {
      QToolTip::hideText();
      // Ignored, so that a parent widget may offer its own tooltip.
      e->ignore();
    } else {
      QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), whole, this);
    }
    return true;
  }
  return QLabel::event(e);
}

void PathLabel::paintEvent(QPaintEvent* e) {
  if (CutCaption().isEmpty()) {
    QLabel::paintEvent(e);
    return;
  }
  QPainter painter(this);
  const QRect area = contentsRect();
  const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width());
  style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(), shown,
                        foregroundRole());
}

}  // namespace tarmek
