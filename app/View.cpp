#include "app/View.h"

namespace tarmek {

// A sizeable window with a maximise box and no minimise box.
TViewForm::TViewForm(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("ViewForm"));
  setModal(true);
  resize(483, 484);
  move(287, 113);
}

}  // namespace tarmek
