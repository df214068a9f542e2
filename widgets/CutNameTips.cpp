/*
 * An event filter on the list's viewport answers the tool tip requests that arrive there. It
 * measures the row under the pointer at that moment, so nothing has to be kept up to date when the
 * list is resized or refilled.
 */
#include "widgets/CutNameTips.h"

#include <QHelpEvent>
#include <QListWidget>
#include <QStyle>
#include <QToolTip>

namespace tarmek {

namespace {

class CutNameTips : public QObject {
 public:
  explicit CutNameTips(QListWidget* list) : QObject(list), list_(list) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != list_->viewport() || event->type() != QEvent::ToolTip) return false;
    auto* help = static_cast<QHelpEvent*>(event);
    QListWidgetItem* item = list_->itemAt(help->pos());
    if (item && ShowsCut(list_, item)) {
      QToolTip::showText(help->globalPos(), item->text().trimmed(), list_->viewport(),
                         list_->visualItemRect(item));
    } else {
      QToolTip::hideText();
    }
    // True keeps the request from the list's own tool tip handling.
    return true;
  }

 private:
  QListWidget* list_;
};

}  // namespace

bool ShowsCut(const QListWidget* list, const QListWidgetItem* item) {
  const QRect row = list->visualItemRect(item);
  // The delegate draws the text inside the row less a focus margin at each side.
  const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
  int needed = list->fontMetrics().horizontalAdvance(item->text()) + 2 * margin;
  if (!item->icon().isNull()) needed += list->iconSize().width() + margin;
  // With a row 180 wide at left 0, a text of 170 and a margin of 3 need 176 and fit; a 16 wide
  // icon makes that 195, which is cut.
  return needed > row.width() || row.left() < 0 || row.left() + needed > list->viewport()->width();
}

void ShowCutNamesAsToolTips(QListWidget* list) { list->viewport()->installEventFilter(new CutNameTips(list)); }

}  // namespace tarmek
