#pragma once
// A main window for the run's tests that records what the run does to it in the tests' event log, and
// option values for runs without repair.

#include <functional>
#include <string>
#include <vector>

#include "conversion/run_host.h"
#include "platform/logging_clock.h"
#include "platform/stop_signal.h"
#include "testing/test_kit.h"

namespace tarmek::testing {

// `values` with every repair switch off (kEachRepairSwitch): the run delivers SCORLAS's files as they are.
inline OptionValues WithoutRepairs(OptionValues values = {}) {
  for (const RepairSwitchField& field : kEachRepairSwitch) values.*field.option = false;
  return values;
}

class RecordingHost : public RunHost {
 public:
  explicit RecordingHost(EventLog& log) : log_(log) {}
  bool busy = false;
  std::string status;
  // Called at every repaint, after it is logged.
  std::function<void()> on_repaint;
  void EnterBusy() override { busy = true; log_.Add("busy"); }
  void LeaveBusy() override { busy = false; log_.Add("idle"); }
  void SetStatusText(const std::string& text) override { status = text; log_.Add("status:" + text); }
  void RepaintMainWindow() override {
    log_.Add("repaint");
    if (on_repaint) on_repaint();
  }
  void ShowProgress(int maximum) override { log_.Add("progress:" + std::to_string(maximum)); }
  void StepProgress() override { log_.Add("step"); }
  void HideProgressBar() override { log_.Add("hide progress"); }
  void RefreshFileList() override { log_.Add("refresh"); }
  void CloseProgram() override { log_.Add("close"); }
  // An interruption that arrives after the run has asked `interrupt_after` times (never when negative):
  // the stop to give the run (RunServices::stop), which counts the run's looks.
  int interrupt_after = -1;
  int interrupt_asks = 0;
  class CountingStop : public StopSignal {
   public:
    explicit CountingStop(RecordingHost& host) : host_(host) {}
    bool Requested() const override {
      if (host_.interrupt_after >= 0 && host_.interrupt_asks >= host_.interrupt_after) return true;
      ++host_.interrupt_asks;
      return false;
    }

   private:
    RecordingHost& host_;
  };
  CountingStop stop{*this};

 private:
  EventLog& log_;
};

}  // namespace tarmek::testing
