/*
 * Fills a drive box and a directory list for one folder; reacting to the user's choice is left to
 * the caller. ShowFolder rebuilds the directory list at each call, giving an entry its path for
 * the caller and its depth for the delegate. The delegate turns that depth into blank space when
 * it measures and paints a row.
 */
#include "widgets/FolderBrowser.h"

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <string>
#include <vector>

#include "workspace/folder_listing.h"
#include "platform/local_filesystem.h"

namespace tarmek {
namespace fs = std::filesystem;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

constexpr int kDepthRole = Qt::UserRole + 1;

// The folder tree's indentation, drawn rather than typed into the entries: an entry's text is its
// folder's name alone, as a screen reader reads it. The row's background and selection stay as wide as
// the row.
class FolderIndent : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem row(option);
    initStyleOption(&row, index);
    const QString text = row.text;
    // With its text emptied, the row is drawn by the style as background, selection and icon; the
    // name is then painted separately, moved right by the indent.
    row.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &row, painter, widget);
    QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &row, widget);
    room.setLeft(room.left() + Indent(option, index));
    const QPalette::ColorGroup group = row.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    painter->save();
    painter->setFont(row.font);
    painter->setPen(row.palette.color(group, row.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                               : QPalette::Text));
    painter->drawText(room, int(row.displayAlignment), row.fontMetrics.elidedText(text, row.textElideMode, room.width()));
    painter->restore();
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.rwidth() += Indent(option, index);
    return size;
  }

 private:
  // Two blanks' width for each level, as the entries were once indented.
  static int Indent(const QStyleOptionViewItem& option, const QModelIndex& index) {
    // An entry with no depth stored counts as depth 0. With a blank 4 pixels wide, depth 3 gives 3
    // * 2 * 4 = 24 pixels.
    return index.data(kDepthRole).toInt() * 2 * option.fontMetrics.horizontalAdvance(QLatin1Char(' '));
  }
};

void AddFolder(QListWidget* list, int depth, const QString& name, const fs::path& folder) {
  auto* it = new QListWidgetItem(name, list);
  it->setData(Qt::UserRole, Q(folder.string()));
  it->setData(kDepthRole, depth);
}

}  // namespace

void FillDriveBox(QComboBox* drive_box) {
  drive_box->clear();
  for (const std::string& root : LocalDriveRoots()) drive_box->addItem(Q(root), Q(root));
}

void ShowFolder(QComboBox* drive_box, QListWidget* directory_list, const fs::path& folder) {
  std::vector<std::string> roots;
  for (int i = 0; i < drive_box->count(); ++i) roots.push_back(drive_box->itemData(i).toString().toStdString());
  // The roots were read back in the box's own order, so an index into them is also an index into
  // the box.
  drive_box->setCurrentIndex(DriveRootIndex(roots, folder));

  // The property marks a list that already has its delegate: setItemDelegate does not delete the
  // one it replaces, so they would pile up with each folder shown.
  if (!directory_list->property("tarmekFolderIndent").toBool()) {
    directory_list->setItemDelegate(new FolderIndent(directory_list));
    directory_list->setProperty("tarmekFolderIndent", true);
  }
  directory_list->clear();
  const std::vector<fs::path> chain = FolderChain(folder);
  int depth = 0;
  // A root has an empty file name, so it is shown by its whole path. For /home/ann the entries are
  // "/" at depth 0, "home" at 1 and "ann" at 2, which leaves depth at 3 for the subfolders.
  for (const fs::path& p : chain)
    AddFolder(directory_list, depth++, Q(p == p.root_path() ? p.string() : p.filename().string()), p);
  directory_list->setCurrentRow(static_cast<int>(chain.size()) - 1);
  for (const fs::path& p : Subfolders(folder)) AddFolder(directory_list, depth, Q(p.filename().string()), p);
}

}  // namespace tarmek
