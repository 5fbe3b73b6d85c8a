/*
 * Lets a WebDriver session drive the application's existing view. The flag is first taken out of
 * argv, then automation is allowed on the web context, and each session that starts is given the
 * product's name and version and the view itself.
 */
#include "shell/automation.hpp"

#include <cstdio>
#include <cstring>
#include <string>

#include "shell/app_config.hpp"

namespace orvelle::shell {

bool take_automation_flag(int& argc, char** argv) {
  bool found = false;
  int kept = 0;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strcmp(argv[i], "--automation") == 0) {
      found = true;
      continue;
    }
    argv[kept++] = argv[i];
  }
  // Keeps argv null-terminated at its new length: with "app --automation x", argc goes from 3 to 2
  // and argv[2] becomes null.
  argv[kept] = nullptr;
  argc = kept;
  return found;
}

namespace {

// Reads the pointer only when a session asks, because allow_automation runs before the view is
// created.
WebKitWebView* hand_over_view(WebKitAutomationSession*, gpointer view) { return *static_cast<WebKitWebView**>(view); }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(kProductName).c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(std::string(kVersion).c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(hand_over_view), view);
}

}  // namespace

void allow_automation(WebKitWebContext* context, WebKitWebView** view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
}

}  // namespace orvelle::shell
