#include "shell/web_memory.hpp"

#include "core/build_settings.hpp"

namespace orvelle::shell {
namespace {

// A last resort only: the page settles near 260 MB and, its pictures scaled by the core to
// the size it draws them at, stays under 400 MB with any feed or article within the
// launcher's bounds (bench/pictures).
constexpr guint kLimitMb = 1024;
// Memory is given back from half the limit on, urgently from three quarters on; the process
// ends at the limit.
constexpr double kConservative = 0.5;
constexpr double kStrict = 0.75;
constexpr double kKill = 1.0;
// Seconds between two measurements: what a picture decoded meanwhile is given back, or the
// process ends, within about a second.
constexpr double kPollSeconds = 1.0;

}  // namespace

WebKitMemoryPressureSettings* web_memory_pressure_settings() {
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  // Tests lower it to see what a death by memory leaves.
  auto limit = settings_of_build::test_timer("ORVELLE_TEST_WEB_MEMORY_LIMIT_MB");
  webkit_memory_pressure_settings_set_memory_limit(memory, limit && *limit > 0 ? static_cast<guint>(*limit) : kLimitMb);
  // Each threshold must stay above the one below it: set from the top down.
  webkit_memory_pressure_settings_set_kill_threshold(memory, kKill);
  webkit_memory_pressure_settings_set_strict_threshold(memory, kStrict);
  webkit_memory_pressure_settings_set_conservative_threshold(memory, kConservative);
  webkit_memory_pressure_settings_set_poll_interval(memory, kPollSeconds);
  return memory;
}

WebKitWebContext* web_context_with_memory_limit(WebKitWebsiteDataManager* data) {
  WebKitMemoryPressureSettings* memory = web_memory_pressure_settings();
  auto* context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  return context;
}

}  // namespace orvelle::shell
