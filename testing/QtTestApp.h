#pragma once
// Included by each forms test: creates the one QApplication before any test runs (the tests run on
// Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise), with a settings folder of its own;
// and the mouse clicks and key presses the tests send.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <cstdlib>
#include <optional>

#include "testing/test_kit.h"

namespace tarmek::testing_support {

class QtApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Each test process keeps its settings file (and its single-instance lock) in a folder of its own,
    // never the user's.
    config_folder_.emplace("tarmek-test-config");
    config_home_.emplace("XDG_CONFIG_HOME", config_folder_->root.c_str());
    if (QApplication::instance()) return;
    if (!std::getenv("QT_QPA_PLATFORM")) platform_.emplace("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "tarmek32-test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarmek32"));
  }
  void TearDown() override {
    config_home_.reset();
    config_folder_.reset();
  }

 private:
  std::optional<tarmek::testing::TempFolder> config_folder_;
  std::optional<tarmek::testing::ScopedEnv> config_home_;
  std::optional<tarmek::testing::ScopedEnv> platform_;
};

inline ::testing::Environment* const kQtApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// One event of the left mouse button at the middle of `w`, with `buttons` held after it.
inline void SendLeftButton(QWidget* w, QEvent::Type type, Qt::MouseButtons buttons) {
  const QPointF at = QRectF(w->rect()).center();
  QMouseEvent event(type, at, w->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

// A left click at the middle of `w`, as the platform delivers it: press, then release.
inline void Click(QWidget* w) {
  SendLeftButton(w, QEvent::MouseButtonPress, Qt::LeftButton);
  SendLeftButton(w, QEvent::MouseButtonRelease, Qt::NoButton);
}

// A double-click as the platform delivers it: press, release, double-click, release.
inline void DoubleClick(QWidget* w) {
  Click(w);
  SendLeftButton(w, QEvent::MouseButtonDblClick, Qt::LeftButton);
  SendLeftButton(w, QEvent::MouseButtonRelease, Qt::NoButton);
}

// `text` typed into `w`, one key press a character.
inline void Type(QWidget* w, const QString& text) {
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
  }
}

// One key press without text (Enter, the arrows, Escape ...).
inline void Key(QWidget* w, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
}

}  // namespace tarmek::testing_support
