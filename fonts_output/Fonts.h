#pragma once
// TFontsForm: the fonts found with cut names and their substitutes.

#include <QDialog>
#include <vector>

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
  // modally. On Ok the rows take the second cells as the dialog holds them; on Cancel (or the close box)
  // they are left as they were given.
  ModalResult ShowRows(std::vector<FontSubstituteRow>& rows);

  // Handlers.
  void ClearBtnClick();

  // Controls.
  QLabel* Label1;
  QLabel* Label2;
  QTableWidget* StringGrid1;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QPushButton* ClearBtn;

 private:
  void FillGrid(const std::vector<FontSubstituteRow>& rows);
};

}  // namespace tarmek
