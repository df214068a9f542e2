#pragma once
// What a test of a run from the main window starts from: the main window and its options dialog, a real
// console over a pseudo-terminal with its window host, and the SCORLAS stand-in staged as SCORLAS.EXE
// beside a SCORE job (conversion/run_test_support.h), with a private settings folder and the stand-in's
// key log in the test's own folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/Main.h"
#include "widgets/QtClock.h"
#include "conversion/ConsoleWindow.h"
#include "testing/test_kit.h"
#include "conversion/pty_console.h"
#include "options/Options.h"
#include "platform/scripted_modal.h"

namespace tarmek::testing {

class MainWindowRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(TARMEK_SCORLAS_SIM)) GTEST_SKIP() << "SCORLAS stand-in not built";
    const StandInJob staged = MakeStandInJob(tmp);
    job = staged.job;
    score = staged.score;
    eps = staged.eps;
    form = std::make_unique<TMainForm>(modal);
    ASSERT_TRUE(form->Constructed());
    options = new TOptionsForm(form->State(), form.get());
    options->SetModal(&modal);
    form->SetDialogs(options, nullptr);
    ProgramState& state = form->State();
    state.startup_done = true;
    state.scorlas_path = staged.Scorlas().string();
    state.scorlas_version = 3;
    console = std::make_unique<PtyConsole>(modal, clock, &console_host);
    console_host.OnClosedByUser([this] { form->StopBtnClick(); });  // as the program has it
    form->SetRunSeams(console.get(), &clock);
    form->SetJobFolder(job);
  }
  void TearDown() override {
    console.reset();
    form.reset();
  }

  PrivateTemp tmp;
  ScopedEnv config{"XDG_CONFIG_HOME", (tmp.root / "config").c_str()};
  ScopedEnv scenario{"SCORLAS_SIM_SCENARIO", "normal"};
  ScopedEnv key_log{"SCORLAS_SIM_LOG", (tmp.root / "keys.log").c_str()};
  ScriptedModal modal;
  QtClock clock;
  QtConsoleWindowHost console_host;
  std::unique_ptr<TMainForm> form;
  TOptionsForm* options = nullptr;  // owned by the form
  std::unique_ptr<PtyConsole> console;
  std::filesystem::path job, score, eps;
};

}  // namespace tarmek::testing
