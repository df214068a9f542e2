/*
 * Compares where OK stands now with where the style's button layout wants it, and swaps the two
 * buttons' rectangles when these disagree.
 */
#include "widgets/ButtonOrder.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QStyle>

namespace tarmek {

bool OkComesFirst(const QWidget* dialog) {
  const auto layout = static_cast<QDialogButtonBox::ButtonLayout>(
      dialog->style()->styleHint(QStyle::SH_DialogButtonLayout, nullptr, dialog));
  return layout == QDialogButtonBox::WinLayout || layout == QDialogButtonBox::KdeLayout;
}

void PlaceOkAndCancel(QPushButton* ok, QPushButton* cancel) {
  const bool ok_first_now = ok->x() < cancel->x();
  // A second call finds the order right and moves nothing.
  if (ok_first_now == OkComesFirst(ok->window())) return;
  const QRect ok_place = ok->geometry();
  ok->setGeometry(cancel->geometry());
  cancel->setGeometry(ok_place);
}

}  // namespace tarmek
