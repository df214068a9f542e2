#pragma once
// TViewForm: the PostScript source viewer; its caption is the file shown.

#include <QDialog>
#include <filesystem>

class QPlainTextEdit;

namespace tarmek {

class TViewForm : public QDialog {
  Q_OBJECT

 public:
  explicit TViewForm(QWidget* parent = nullptr);

  // Sets the caption to `file`, empties the text and loads the whole file into it as plain text.
  void LoadFile(const std::filesystem::path& file);

  // Puts the normal cursor back once the viewer is up.
  void FormActivate();

  QPlainTextEdit* RichEdit1;

 protected:
  bool event(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
};

}  // namespace tarmek
