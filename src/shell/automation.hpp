// WebDriver control of the real window (started with --automation): WebKitWebDriver's
// session is handed the main view instead of a new one.
#pragma once
#include <webkit2/webkit2.h>

namespace orvelle::shell {

// Takes "--automation" out of argv (GApplication refuses options it does not know).
bool take_automation_flag(int& argc, char** argv);

void allow_automation(WebKitWebContext* context, WebKitWebView** view);

}  // namespace orvelle::shell
