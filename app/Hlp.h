#pragma once
// THelpForm: the program's built-in user guide, read-only.

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace tarmek {

// The text of the help window.
extern const char* const kHelpText;

class THelpForm : public QDialog {
  Q_OBJECT

 public:
  explicit THelpForm(QWidget* parent = nullptr);

  QPushButton* BitBtn1;
  QPlainTextEdit* Memo1;
};

}  // namespace tarmek
