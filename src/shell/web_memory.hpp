#pragma once
// What the page's web process may cost. Past a bound WebKit ends the process itself, with a
// reason the recovery names, before the system's out-of-memory killer picks another (the
// running game maybe).
#include <webkit2/webkit2.h>

namespace orvelle::shell {

// The bound and its thresholds; the caller frees them.
WebKitMemoryPressureSettings* web_memory_pressure_settings();

// A web context over `data` whose web processes are held to that bound.
WebKitWebContext* web_context_with_memory_limit(WebKitWebsiteDataManager* data);

}  // namespace orvelle::shell
