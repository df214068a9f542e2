#pragma once
// TScorlasPathForm: asks for a program's path and file name (SCORLAS, or the viewer).

#include <QDialog>

namespace tarmek {

class TScorlasPathForm : public QDialog {
  Q_OBJECT

 public:
  explicit TScorlasPathForm(QWidget* parent = nullptr);
};

}  // namespace tarmek
