#include "shell/web_memory.hpp"

#include <gtest/gtest.h>

// WebKit keeps a threshold only when it stays above the one below it: every one asked for
// is the one set.
TEST(WebMemory, TheLimitAndEveryThresholdAreTheOnesAskedFor) {
  WebKitMemoryPressureSettings* memory = orvelle::shell::web_memory_pressure_settings();
  EXPECT_EQ(webkit_memory_pressure_settings_get_memory_limit(memory), 1024u);
  EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_conservative_threshold(memory), 0.5);
  EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_strict_threshold(memory), 0.75);
  EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_kill_threshold(memory), 1.0);
  EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_poll_interval(memory), 1.0);
  webkit_memory_pressure_settings_free(memory);
}
