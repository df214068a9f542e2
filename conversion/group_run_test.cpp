// The split of a run's SCORE files into groups and the names that gather the groups' EPS files. The run
// in groups itself is tested end to end with the SCORLAS stand-in through tarmek32-cli (cli_run_test).

#include "conversion/group_run.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "conversion/scorlas_dialogue.h"
#include "platform/text.h"

namespace tarmek {
namespace {

std::vector<std::string> Names(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back("F" + std::to_string(i) + ".MUS");
  return names;
}

TEST(SplitIntoGroups, NeighbouringFilesAsEvenAsPossibleLargerGroupsFirst) {
  struct Case {
    int files;
    int jobs;
    std::vector<size_t> sizes;
  } cases[] = {
      {16, 4, {4, 4, 4, 4}}, {10, 4, {3, 3, 2, 2}}, {3, 8, {1, 1, 1}}, {5, 1, {5}},
      {7, 0, {7}},           {0, 4, {}},            {32, 8, {4, 4, 4, 4, 4, 4, 4, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.files) + " files, " + std::to_string(c.jobs) + " jobs");
    const std::vector<std::string> files = Names(c.files);
    const std::vector<ScoreGroup> groups = SplitIntoGroups(files, c.jobs);
    ASSERT_EQ(groups.size(), c.sizes.size());
    std::vector<std::string> joined;
    for (size_t i = 0; i < groups.size(); ++i) {
      EXPECT_EQ(groups[i].number, static_cast<int>(i + 1));
      EXPECT_EQ(groups[i].files.size(), c.sizes[i]);
      joined.insert(joined.end(), groups[i].files.begin(), groups[i].files.end());
    }
    EXPECT_EQ(joined, files);  // every file once, in the run's order
  }
}

// Sorted as the file search sorts them, the gathered names give the groups in order and each group's
// files in the order of its own folder, also past nine groups and with names in any letter case.
TEST(GatheredName, KeepsGroupOrderInTheFileSearchsOrder) {
  EXPECT_EQ(GatheredName(3, 4, "TEST0001.EPS"), "3-TEST0001.EPS");
  EXPECT_EQ(GatheredName(3, 12, "TEST0001.EPS"), "03-TEST0001.EPS");
  std::vector<std::string> in_order;
  for (int group = 1; group <= 12; ++group)
    for (const char* name : {"TEST0001.EPS", "test0002.eps", "TEST0010.EPS"})
      in_order.push_back(GatheredName(group, 12, name));
  std::vector<std::string> sorted = in_order;
  std::reverse(sorted.begin(), sorted.end());
  std::sort(sorted.begin(), sorted.end(),
            [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
  EXPECT_EQ(sorted, in_order);
}

TEST(EndsTheGroup, AllButTheMessagesThatTheWatchShowsAgain) {
  EXPECT_FALSE(EndsTheGroup(kScorlasTimeout));
  EXPECT_FALSE(EndsTheGroup(kFatalErrorPress));
  for (const char* message : {kFatalNotFound, kFatalCannot, kScorlasEnded, kCannotRunScorlas, "uConsoleLib - err 6"})
    EXPECT_TRUE(EndsTheGroup(message)) << message;
}

}  // namespace
}  // namespace tarmek
