#pragma once
// Included by each forms test: creates the one QApplication before any test runs (the tests run on
// Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise).

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tarmek::testing_support {

class QtApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Each test process keeps its settings file (and its single-instance lock) in a folder of its own,
    // never the user's.
    std::string config = (std::filesystem::temp_directory_path() / "tarmek-test-config-XXXXXX").string();
    if (::mkdtemp(config.data())) {
      config_folder_ = config;
      setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    }
    if (QApplication::instance()) return;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "tarmek32-test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarmek32"));
  }
  void TearDown() override {
    std::error_code ec;
    if (!config_folder_.empty()) std::filesystem::remove_all(config_folder_, ec);
  }

 private:
  std::string config_folder_;
};

inline ::testing::Environment* const kQtApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// A left click at the middle of `w`, as the platform delivers it: press, then release.
inline void Click(QWidget* w) {
  QPointF at = QRectF(w->rect()).center();
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QApplication::sendEvent(w, &release);
}

}  // namespace tarmek::testing_support
