#pragma once
// TEPSPathForm: chooses the folder that receives the EPS files.

#include <QDialog>

namespace tarmek {

class TEPSPathForm : public QDialog {
  Q_OBJECT

 public:
  explicit TEPSPathForm(QWidget* parent = nullptr);
};

}  // namespace tarmek
