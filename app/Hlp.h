#pragma once
// THelpForm: the program's built-in user guide, read-only.

#include <QDialog>
#include <string>

class QPlainTextEdit;
class QPushButton;

namespace tarmek {

// The text of the help window; its second line carries the program's version (workspace/build_info.h).
std::string HelpText();

class THelpForm : public QDialog {
  Q_OBJECT

 public:
  explicit THelpForm(QWidget* parent = nullptr);

  QPushButton* BitBtn1;
  QPlainTextEdit* Memo1;
};

}  // namespace tarmek
