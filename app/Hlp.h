#pragma once
// THelpForm: the help text.

#include <QDialog>

namespace tarmek {

class THelpForm : public QDialog {
  Q_OBJECT

 public:
  explicit THelpForm(QWidget* parent = nullptr);
};

}  // namespace tarmek
