/*
 * Measures a list of EPS files in the background and fills a table with one row per result.
 * CheckFiles starts a Run on the pool; worker threads do the measuring, and what touches the
 * widgets is posted back to the GUI thread, where Add puts in a row and Done ends the run. run_
 * marks the current run: results of a replaced one are dropped, and Checking() holds until Done
 * clears it. files_ and the rows belong together, because each row stores an index into files_.
 */
#include "app/BoxCheck.h"

#include <algorithm>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QCollator>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cctype>
#include <new>

#include "platform/fontconfig_fonts.h"
#include "platform/stop_signal.h"
#include "platform/worker_pool.h"

namespace tarmek {

namespace fs = std::filesystem;

namespace {

// The sort roles: the file column sorts by name as the file list does (letter case ignored, numbers by
// value), the result column flagged first, each part in the order of the check.
constexpr int kIndexRole = Qt::UserRole;
constexpr int kSortRole = Qt::UserRole + 1;

class SortedItem : public QTableWidgetItem {
 public:
  using QTableWidgetItem::QTableWidgetItem;
  // The type of this item's own value picks the comparison, so a column must hold one type
  // throughout: text for files, integers for results. With numeric mode "page2" comes before
  // "page10".
  bool operator<(const QTableWidgetItem& other) const override {
    const QVariant a = data(kSortRole), b = other.data(kSortRole);
    if (a.typeId() == QMetaType::QString) return collator().compare(a.toString(), b.toString()) < 0;
    return a.toLongLong() < b.toLongLong();
  }

 private:
  static const QCollator& collator() {
    static const QCollator c = [] {
      QCollator made;
      made.setCaseSensitivity(Qt::CaseInsensitive);
      made.setNumericMode(true);
      return made;
    }();
    return c;
  }
};

}  // namespace

// Shared by the form and the job on the pool, so the stop signal lasts until both have let go. Its
// address also tells one run from the next.
struct TBoxCheckForm::Run {
  StopSignal stop;
};

TBoxCheckForm::TBoxCheckForm(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("BoxCheckForm"));
  setWindowTitle(QStringLiteral("Check boxes"));
  auto* top = new QVBoxLayout(this);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  top->addWidget(ProgressBar1);
  ResultGrid = new QTableWidget(0, 2, this);
  ResultGrid->setObjectName(QStringLiteral("ResultGrid"));
  ResultGrid->setAccessibleName(QStringLiteral("Check results"));
  ResultGrid->setHorizontalHeaderLabels({QStringLiteral("File"), QStringLiteral("Result")});
  ResultGrid->horizontalHeader()->setStretchLastSection(true);
  ResultGrid->verticalHeader()->setVisible(false);
  ResultGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ResultGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  ResultGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  ResultGrid->setTextElideMode(Qt::ElideMiddle);  // long names keep their start and their end
  ResultGrid->setWordWrap(false);
  ResultGrid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
  ResultGrid->setColumnWidth(0, 220);
  ResultGrid->setSortingEnabled(true);
  ResultGrid->sortByColumn(1, Qt::AscendingOrder);
  top->addWidget(ResultGrid, 1);
  auto* bottom = new QHBoxLayout();
  LbSummary = new QLabel(this);
  LbSummary->setObjectName(QStringLiteral("LbSummary"));
  bottom->addWidget(LbSummary, 1);
  BtnStop = new QPushButton(QStringLiteral("Stop"), this);
  BtnStop->setObjectName(QStringLiteral("BtnStop"));
  bottom->addWidget(BtnStop);
  top->addLayout(bottom);
  connect(BtnStop, &QPushButton::clicked, this, [this] {
    if (Checking()) Stop();
    else close();
  });
  connect(ResultGrid, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
    const fs::path file = FileOfRow(row);
    if (!file.empty()) emit ShowPageRequested(QString::fromStdString(file.string()));
  });
  resize(640, 420);
}

// The pool's destructor waits for its jobs; without this request it would wait for the files still
// to be measured.
TBoxCheckForm::~TBoxCheckForm() {
  if (run_) run_->stop.Request();
}

// Goes through the stored index, since sorting moves rows away from the order of files_.
fs::path TBoxCheckForm::FileOfRow(int row) const {
  const QTableWidgetItem* name = row >= 0 ? ResultGrid->item(row, 0) : nullptr;
  if (!name) return {};
  const size_t index = name->data(kIndexRole).toULongLong();
  return index < files_.size() ? files_[index] : fs::path();
}

void TBoxCheckForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    const fs::path file = FileOfRow(ResultGrid->currentRow());
    if (!file.empty()) emit ShowPageRequested(QString::fromStdString(file.string()));
    return;
  }
  QWidget::keyPressEvent(event);
}

void TBoxCheckForm::closeEvent(QCloseEvent* event) {
  Stop();
  QWidget::closeEvent(event);
}

// Only asks: run_ stays set, and the button keeps its caption, until the job's last post reaches
// Done.
void TBoxCheckForm::Stop() {
  if (!run_) return;
  run_->stop.Request();
}

void TBoxCheckForm::CheckFiles(const std::vector<fs::path>& files) {
  if (run_) run_->stop.Request();
  auto run = std::make_shared<Run>();
  run_ = run;
  files_ = files;
  ResultGrid->setRowCount(0);
  ProgressBar1->setRange(0, static_cast<int>(files.size()));
  ProgressBar1->setValue(0);
  LbSummary->setText(QStringLiteral("Checking %1 files...").arg(files.size()));
  BtnStop->setText(QStringLiteral("Stop"));
  ChildLimits lim = limits;
  lim.memory_bytes = std::min(lim.memory_bytes, DefaultGhostscriptLimits(WorkerCount(files.size(), 0)).memory_bytes);
  QPointer<TBoxCheckForm> self(this);
  pool_.Post([run, files, lim, self] {
    FontconfigFonts system_fonts;
    ListedOnceFonts fonts(system_fonts);
    SilentModal modal;
    std::vector<BoxCheck> checks(files.size());
    int flagged = 0;
    // Posted to qApp rather than to the form, which may be destroyed by then; self and run_ are
    // tested on the GUI thread at delivery, so results for a closed-down form or an older run are
    // dropped. f must own what it captures, as it runs after this call has returned.
    auto post = [&](auto f) {
      QMetaObject::invokeMethod(qApp, [self, run, f]() { if (self && self->run_ == run) f(*self); }, Qt::QueuedConnection);
    };
    // Each measuring job writes just its own slot of checks, so the slots need no lock. The second
    // callback counts and reports; Add relies on its coming in file order.
    RunInOrder(
        files.size(), 0,
        [&](size_t i) {
          // Running out of memory on one file becomes that file's own result, so the other files
          // are still checked.
          try {
            checks[i] = CheckEpsBox(files[i], kBoxTolerance, fonts, modal, lim, &run->stop);
          } catch (const std::bad_alloc&) {
            checks[i] = BoxCheck{};
            checks[i].error = "Not enough memory to read " + files[i].string();
          }
        },
        [&](size_t i) {
          if (checks[i].Flagged()) ++flagged;
          post([i, c = checks[i], flagged](TBoxCheckForm& form) { form.Add(i, c, flagged); });
        },
        &run->stop);
    // Queued after the rows, so Done finds them in the grid.
    post([flagged](TBoxCheckForm& form) { form.Done(flagged); });
  });
}

void TBoxCheckForm::Add(size_t index, const BoxCheck& check, int flagged) {
  // Rows are put in unsorted, then the grid sorted again by the column the user chose.
  ResultGrid->setSortingEnabled(false);
  // With sorting on, the first setItem below could move the row, and the second would then land in
  // a different one.
  const int row = ResultGrid->rowCount();
  ResultGrid->insertRow(row);
  const QString file_name = QString::fromStdString(files_[index].filename().string());
  auto* name = new SortedItem(file_name);
  name->setData(kIndexRole, static_cast<qulonglong>(index));
  name->setData(kSortRole, file_name);
  name->setToolTip(QString::fromStdString(files_[index].string()));
  std::string text = check.Text(kBoxTolerance);
  if (check.Inexact()) text = check.SubstituteText() + "; " + text;
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  auto* result = new SortedItem(QString::fromStdString(text));
  result->setToolTip(result->text());
  // Flagged results keep their index as the key and the rest get 2^40 added: flagged file 3 has
  // key 3, unflagged file 0 has 1099511627776, so file 3 is listed first.
  result->setData(kSortRole, static_cast<qlonglong>(index) + (check.Flagged() ? 0 : qlonglong{1} << 40));
  if (check.Flagged()) {
    name->setForeground(QColor(200, 0, 0));
    result->setForeground(QColor(200, 0, 0));
  }
  ResultGrid->setItem(row, 0, name);
  ResultGrid->setItem(row, 1, result);
  ResultGrid->setSortingEnabled(true);
  if (ResultGrid->currentRow() < 0) ResultGrid->setCurrentCell(0, 0);
  ProgressBar1->setValue(static_cast<int>(index) + 1);
  LbSummary->setText(QStringLiteral("%1 of %2 files checked, %3 flagged").arg(index + 1).arg(files_.size()).arg(flagged));
}

// Reads the stop request before run_ is reset, and resets run_ before CheckDone goes out, so that
// a listener finds Checking() false. The row count stands for the files checked, since a stopped
// run can have fewer rows than files.
void TBoxCheckForm::Done(int flagged) {
  const bool stopped = run_ && run_->stop.Requested();
  run_.reset();
  LbSummary->setText(QStringLiteral("%1 of %2 files checked, %3 with the drawing outside the box or not measured%4")
                         .arg(ResultGrid->rowCount())
                         .arg(files_.size())
                         .arg(flagged)
                         .arg(stopped ? QStringLiteral(" (stopped)") : QString()));
  BtnStop->setText(QStringLiteral("Close"));
  emit CheckDone();
}

}  // namespace tarmek
