#pragma once
// Included by each forms test: creates the one QApplication before any test runs (the tests run on
// Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise).

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

namespace tarmek::testing_support {

class QtApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (QApplication::instance()) return;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "tarmek32-test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarmek32"));
  }
};

inline ::testing::Environment* const kQtApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace tarmek::testing_support
