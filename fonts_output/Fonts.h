#pragma once
// TFontsForm: the fonts found with cut names and their substitutes.

#include <QDialog>
#include <vector>

#include "fonts_output/font_suggestion.h"
#include "platform/modal.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace tarmek {

class TFontsForm : public QDialog {
  Q_OBJECT

 public:
  explicit TFontsForm(QWidget* parent = nullptr);

  // Shows `rows` in the grid (font in the first column, substitute in the second) and runs the dialog
  // modally. A row given without a substitute shows the suggestion from the installed fonts, if there
  // is one. The substitute cells can be edited (double click or F2). On Ok the rows take the second
  // cells as the dialog holds them (a suggestion the user kept included); on Cancel (or the close box)
  // they are left as they were given.
  ModalResult ShowRows(std::vector<FontSubstituteRow>& rows);

  // The installed fonts' PostScript names that suggestions are taken from (font_suggestion.h); none
  // set, nothing is suggested.
  void SetInstalledFontNames(InstalledFontNames source) { installed_font_names_ = std::move(source); }

  // Handlers.
  void OKBtnClick();
  void ClearBtnClick();

  // Controls.
  QLabel* Label1;
  QLabel* Label2;
  QTableWidget* StringGrid1;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QPushButton* ClearBtn;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FillGrid(const std::vector<FontSubstituteRow>& rows);
  // Ends an edit in progress, keeping what was typed.
  void CommitEdit();

  InstalledFontNames installed_font_names_;
};

}  // namespace tarmek
