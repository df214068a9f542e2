/*
 * Sets up the path dialog as a fixed 381 by 262 window with a title, system menu and close button.
 */
#include "app/SlPath.h"

namespace tarmek {

TScorlasPathForm::TScorlasPathForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("ScorlasPathForm"));
  setWindowTitle(QStringLiteral("Tarmek32 - Path and filename required"));
  setFixedSize(381, 262);
}

}  // namespace tarmek
