#include "app/BoxCheck.h"

#include <algorithm>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cctype>
#include <thread>

#include "platform/fontconfig_fonts.h"

namespace tarmek {

namespace fs = std::filesystem;

struct TBoxCheckForm::Run {
  std::atomic<bool> cancel{false};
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
  ResultGrid->setHorizontalHeaderLabels({QStringLiteral("File"), QStringLiteral("Result")});
  ResultGrid->horizontalHeader()->setStretchLastSection(true);
  ResultGrid->verticalHeader()->setVisible(false);
  ResultGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ResultGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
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
    if (row >= 0 && static_cast<size_t>(row) < files_.size()) emit ShowPageRequested(QString::fromStdString(files_[row].string()));
  });
  resize(640, 420);
}

TBoxCheckForm::~TBoxCheckForm() {
  if (run_) run_->cancel = true;
}

void TBoxCheckForm::Stop() {
  if (!run_) return;
  run_->cancel = true;
}

void TBoxCheckForm::CheckFiles(const std::vector<fs::path>& files) {
  if (run_) run_->cancel = true;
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
  std::thread([run, files, lim, self] {
    FontconfigFonts system_fonts;
    ListedOnceFonts fonts(system_fonts);
    SilentModal modal;
    std::vector<BoxCheck> checks(files.size());
    int flagged = 0;
    auto post = [&](auto f) {
      QMetaObject::invokeMethod(qApp, [self, run, f]() { if (self && self->run_ == run) f(*self); }, Qt::QueuedConnection);
    };
    RunInOrder(
        files.size(), 0,
        [&](size_t i) { checks[i] = CheckEpsBox(files[i], kBoxTolerance, fonts, modal, lim, &run->cancel); },
        [&](size_t i) {
          if (checks[i].Flagged()) ++flagged;
          post([i, c = checks[i], flagged](TBoxCheckForm& form) { form.Add(i, c, flagged); });
        },
        &run->cancel);
    post([flagged](TBoxCheckForm& form) { form.Done(flagged); });
  }).detach();
}

void TBoxCheckForm::Add(size_t index, const BoxCheck& check, int flagged) {
  const int row = ResultGrid->rowCount();
  ResultGrid->insertRow(row);
  auto* name = new QTableWidgetItem(QString::fromStdString(files_[index].filename().string()));
  std::string text = check.Text(kBoxTolerance);
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  auto* result = new QTableWidgetItem(QString::fromStdString(text));
  if (check.Flagged()) {
    name->setForeground(QColor(200, 0, 0));
    result->setForeground(QColor(200, 0, 0));
  }
  ResultGrid->setItem(row, 0, name);
  ResultGrid->setItem(row, 1, result);
  ProgressBar1->setValue(static_cast<int>(index) + 1);
  LbSummary->setText(QStringLiteral("%1 of %2 files checked, %3 flagged").arg(index + 1).arg(files_.size()).arg(flagged));
}

void TBoxCheckForm::Done(int flagged) {
  const bool stopped = run_ && run_->cancel;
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
