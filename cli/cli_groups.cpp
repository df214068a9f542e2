/*
 * Names a group for its messages and turns the --jobs value into a number of groups.
 */
#include "cli/cli_groups.h"

#include <algorithm>
#include <thread>

#include "conversion/job_preparation.h"

namespace tarmek::cli {

std::string GroupLabel(int number, const std::vector<std::string>& files) {
  std::string label = "group " + std::to_string(number);
  if (files.empty()) return label;
  label += " (" + ShownName(files.front());
  if (files.size() > 1) label += " ... " + ShownName(files.back());
  return label + ")";
}

int ResolveJobs(int jobs) {
  if (jobs != 0) return jobs;
  const unsigned processors = std::thread::hardware_concurrency();
  // hardware_concurrency gives 0 when it cannot tell, which becomes 1; larger machines are capped
  // at kMaxJobs.
  return processors == 0 ? 1 : static_cast<int>(std::min<unsigned>(processors, kMaxJobs));
}

}  // namespace tarmek::cli
