#pragma once
// TViewForm: the PostScript source viewer; its caption is the file shown.

#include <QDialog>

namespace tarmek {

class TViewForm : public QDialog {
  Q_OBJECT

 public:
  explicit TViewForm(QWidget* parent = nullptr);
};

}  // namespace tarmek
