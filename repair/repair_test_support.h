#pragma once
// A RepairProgress for tests: it records what the pass tells the main window and the run, removes
// WorkFolder for real, and gives the pass its switches, separator and a stop that can be requested.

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

class RecordingRepairProgress : public RepairProgress {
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
    explicit CountingStop(RecordingRepairProgress& progress) : progress_(progress) {}
    bool Requested() const override {
      return progress_.stop_at >= 0 && progress_.stop_calls++ >= progress_.stop_at;
    }

   private:
    RecordingRepairProgress& progress_;
  };
  CountingStop stop{*this};

  // The pass's arguments over `source` and `work` with this progress's switches and separator.
  RepairPassArgs Args(const std::filesystem::path& source, const std::filesystem::path& work,
                      RepairDelivery* delivery = nullptr, unsigned jobs = 0) const {
    RepairPassArgs args{source, work, delivery, jobs};
    args.switches = switches;
    args.decimal_separator = separator;
    return args;
  }

  void PassBegins() override { events.push_back("repaint"); }
  void SetStatusText(const std::string& t) override { events.push_back("status " + t); }
  void ShowProgress(int max) override { events.push_back("progress " + std::to_string(max)); }
  void StepProgress() override { events.push_back("step"); }
  // Logs the run's clean-up as the run does it: the session stopped, WorkFolder removed, busy left.
  void EndedEarly() override {
    events.push_back("stop");
    events.push_back("remove");
    std::error_code ec;
    std::filesystem::remove_all(work_folder, ec);
    events.push_back("idle");
  }
};

}  // namespace tarmek::testing
