#include "fonts_output/Fonts.h"

namespace tarmek {

TFontsForm::TFontsForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("FontsForm"));
  setWindowTitle(QStringLiteral("Fonts Substitute"));
  setFixedSize(490, 300);
}

}  // namespace tarmek
