#pragma once
// TFontsForm: the fonts found with cut names and their substitutes.

#include <QDialog>

namespace tarmek {

class TFontsForm : public QDialog {
  Q_OBJECT

 public:
  explicit TFontsForm(QWidget* parent = nullptr);
};

}  // namespace tarmek
