// What a screen reader finds in the program's windows, read from Qt's accessibility tree: every
// control that takes the focus has a name, no two fields of one window share a name, and the folder
// list's entries are read without the blanks of their indentation.

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/BoxCheck.h"
#include "app/Hlp.h"
#include "app/Main.h"
#include "app/Page.h"
#include "app/Program.h"
#include "app/View.h"
#include "settings/settings_file.h"
#include "fonts_output/Fonts.h"
#include "options/EPSPath.h"
#include "options/Options.h"
#include "testing/QtTestApp.h"
#include "testing/test_kit.h"
#include "widgets/SlPath.h"

namespace tarmek {
namespace {

namespace fs = std::filesystem;

bool IsField(QAccessible::Role role) {
  switch (role) {
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
      return true;
    default:
      return false;
  }
}

TEST(Accessibility, EveryFocusableControlIsNamedAndNoTwoFieldsShareAName) {
  const testing::TempFolder tmp("tarmek-accessible");
  const fs::path scorlas = tmp.root / "SCORLAS.EXE";
  std::ofstream(scorlas) << "MZ";
  fs::create_directories(tmp.root / "edition" / "eps");
  ProgramState stored;
  stored.scorlas_path = scorlas.string();
  fs::create_directories(SettingsPath().parent_path());
  std::ofstream(SettingsPath(), std::ios::binary)
      << EncodeSettings(stored, (tmp.root / "edition").string(), false, OptionValues{}, {});
  Program program;
  ASSERT_TRUE(program.Started());
  TMainForm* main = program.MainForm();
  main->FormActivate();
  const std::vector<QWidget*> windows = {main,
                                         program.OptionsForm(),
                                         program.ScorlasPathForm(),
                                         program.HelpForm(),
                                         program.ViewForm(),
                                         program.FontsForm(),
                                         program.EPSPathForm(),
                                         main->PageForm(),
                                         main->BoxCheckForm()};
  for (QWidget* window : windows) {
    SCOPED_TRACE(window->objectName().toStdString());
    std::map<QString, QString> fields;  // name -> the control's object name
    for (QWidget* w : window->findChildren<QWidget*>()) {
      if (w->window() != window || w->focusPolicy() == Qt::NoFocus) continue;
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
      ASSERT_NE(a, nullptr) << w->objectName().toStdString();
      if (a->role() == QAccessible::StaticText) continue;  // a selectable label is read by its text
      const QString name = a->text(QAccessible::Name).trimmed();
      EXPECT_FALSE(name.isEmpty()) << w->objectName().toStdString() << " (" << w->metaObject()->className() << ")";
      if (name.isEmpty()) continue;
      if (!IsField(a->role())) continue;
      const auto [at, fresh] = fields.emplace(name, w->objectName());
      EXPECT_TRUE(fresh) << "two fields named \"" << name.toStdString() << "\": " << at->second.toStdString() << " and "
                         << w->objectName().toStdString();
    }
  }
  // A label that names a field is its buddy: the field is read with the label's words.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(main->EdPath)->text(QAccessible::Name), QStringLiteral("Path:"));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(program.OptionsForm()->EdResolution)->text(QAccessible::Name),
            QStringLiteral("Resolution"));

  // The folder list's entries, indented as a tree, are read by their names alone.
  QListWidget* folders = main->DirectoryListBox1;
  ASSERT_GE(folders->count(), 3);
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(folders);
  for (int i = 0; i < folders->count(); ++i) {
    const QString text = folders->item(i)->text();
    EXPECT_FALSE(text.startsWith(QLatin1Char(' '))) << text.toStdString();
    EXPECT_FALSE(text.isEmpty());
  }
  bool found = false;
  for (int i = 0; i < list->childCount(); ++i)
    found |= list->child(i)->text(QAccessible::Name) == QStringLiteral("eps");
  EXPECT_TRUE(found) << "the subfolder eps is read as \"eps\"";
}

}  // namespace
}  // namespace tarmek
