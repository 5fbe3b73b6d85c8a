/*
 * Feeds a ReloadBudget the moments of successive deaths and checks which are granted a reload: at
 * most three within sixty seconds, counting granted ones only.
 */
#include "shell/web_process_recovery.hpp"

#include <gtest/gtest.h>

#include <vector>

using orvelle::shell::ReloadBudget;

TEST(ReloadBudget, AFewReloadsAMinuteAndNoMore) {
  struct Case {
    const char* name;
    std::vector<int> deaths;  // seconds after the first
    std::vector<bool> reloaded;
  } cases[] = {
      {"three in a minute are reloaded, the fourth is not", {0, 10, 20, 30}, {true, true, true, false}},
      {"a minute after the first, one more is reloaded", {0, 10, 20, 60}, {true, true, true, true}},
      {"deaths far apart are always reloaded", {0, 30, 60, 90, 120, 150}, {true, true, true, true, true, true}},
      {"a death not reloaded does not count against later ones",
       {0, 1, 2, 3, 4, 60},
       {true, true, true, false, false, true}},
  };
  for (const auto& c : cases) {
    ReloadBudget budget;
    const auto start = std::chrono::steady_clock::now();
    std::vector<bool> reloaded;
    // The times are computed, so nothing waits. With deaths at 0, 1, 2, 3, 4 and 60, the grant at
    // 0 has expired by 60, leaving two; counting the refused 3 and 4 would leave four and refuse
    // it.
    for (int second : c.deaths) reloaded.push_back(budget.take(start + std::chrono::seconds(second)));
    EXPECT_EQ(reloaded, c.reloaded) << c.name;
  }
}
