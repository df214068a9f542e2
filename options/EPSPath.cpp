#include "options/EPSPath.h"

namespace tarmek {

TEPSPathForm::TEPSPathForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("EPSPathForm"));
  setWindowTitle(QStringLiteral("Tarmek32"));
  setFixedSize(353, 228);
}

}  // namespace tarmek
