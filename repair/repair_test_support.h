#pragma once
// A RepairHost for tests: it records what the pass asks of the main window and the run, removes
// WorkFolder for real, and can answer that a stop was asked for.

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "repair/repair_pass.h"
#include "testing/test_kit.h"

namespace tarmek::testing {

// The bytes of the repair fixture testdata/repair/`name`.
inline std::string RepairFixture(const std::string& name) {
  return ReadText(std::filesystem::path(TARMEK_TESTDATA_DIR) / "repair" / name);
}

class RecordingRepairHost : public RepairHost {
 public:
  RepairSwitches switches = RepairSwitches::All();
  char separator = '.';
  std::filesystem::path work_folder;
  std::vector<std::string> events;
  // The stop to give the pass (RepairPassArgs::stop): requested from its look with the number
  // `stop_at` on (from 0; never when negative).
  int stop_at = -1;
  int stop_calls = 0;
  class CountingStop : public StopSignal {
   public:
    explicit CountingStop(RecordingRepairHost& host) : host_(host) {}
    bool Requested() const override { return host_.stop_at >= 0 && host_.stop_calls++ >= host_.stop_at; }

   private:
    RecordingRepairHost& host_;
  };
  CountingStop stop{*this};

  RepairSwitches Switches() override { return switches; }
  char DecimalSeparator() override { return separator; }
  void RepaintMainWindow() override { events.push_back("repaint"); }
  void SetStatusText(const std::string& t) override { events.push_back("status " + t); }
  void ShowProgress(int max) override { events.push_back("progress " + std::to_string(max)); }
  void StepProgress() override { events.push_back("step"); }
  void EnterBusy() override {}
  void HideProgressBar() override {}
  void RefreshFileList() override {}
  void CloseProgram() override {}
  void StopConsoleSession() override { events.push_back("stop"); }
  void RemoveWorkFolder() override {
    events.push_back("remove");
    std::error_code ec;
    std::filesystem::remove_all(work_folder, ec);
  }
  void LeaveBusy() override { events.push_back("idle"); }
};

}  // namespace tarmek::testing
