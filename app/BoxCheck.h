#pragma once
// TBoxCheckForm, the result list of the EPS menu's "Check boxes": every file measured by Ghostscript
// (as tarmek32-cli check measures it, on every core), a progress bar while it works, and one row per
// file saying how its drawing relates to its declared box, the flagged files first. Not modal; a double
// click on a row, or Enter, shows that file's page; Escape closes it (and stops the check). Both columns
// sort with a click on their header.

#include <QWidget>
#include <filesystem>
#include <memory>
#include <vector>

#include "fonts_output/eps_ghostscript.h"
#include "platform/worker_pool.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace tarmek {

class TBoxCheckForm : public QWidget {
  Q_OBJECT

 public:
  explicit TBoxCheckForm(QWidget* parent = nullptr);
  ~TBoxCheckForm() override;

  // Checks `files` (the check going on is stopped first).
  void CheckFiles(const std::vector<std::filesystem::path>& files);
  // Stops the check: no further file is started, those running are ended.
  void Stop();
  bool Checking() const { return static_cast<bool>(run_); }

  ChildLimits limits = DefaultGhostscriptLimits();

  // The file of the grid's row `row` as it is sorted now; empty for no row.
  std::filesystem::path FileOfRow(int row) const;

  QProgressBar* ProgressBar1;
  QTableWidget* ResultGrid;  // File, Result
  QLabel* LbSummary;
  QPushButton* BtnStop;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 signals:
  void ShowPageRequested(const QString& file);
  // Every file has been checked (or the check was stopped).
  void CheckDone();

 private:
  struct Run;
  void Add(size_t index, const BoxCheck& check, int flagged);
  void Done(int flagged);

  std::vector<std::filesystem::path> files_;
  std::shared_ptr<Run> run_;
  // The check runs on a thread of the window's (its files on threads of the check's own, RunInOrder);
  // two, so that a new check begins while the one stopped before it ends. Last: its end waits for the
  // checks (asked to stop first) before anything else of the window goes.
  WorkerPool pool_{2};
};

}  // namespace tarmek
