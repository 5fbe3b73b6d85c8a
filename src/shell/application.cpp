// The desktop application: managed states and services, the dispatcher, GtkApplication
// (single instance, deep links), window `main` with its web view, the setup hook, then the
// page. Everything here lives until the process ends: tasks may still run during exit.
#include <sys/random.h>

#include <cstdio>
#include <string>

#include "app/dispatcher.hpp"
#include "app/startup.hpp"
#include "auth/flow.hpp"
#include "auth/restore.hpp"
#include "core/app_context.hpp"
#include "core/build_settings.hpp"
#include "core/command_error.hpp"
#include "core/deep_links.hpp"
#include "core/launcher_log.hpp"
#include "platform/libsecret_store.hpp"
#include "platform/restart.hpp"
#include "platform/xdg_opener.hpp"
#include "shell/app_config.hpp"
#include "shell/app_scheme.hpp"
#include "shell/automation.hpp"
#include "shell/bridge.hpp"
#include "shell/context_menu.hpp"
#include "shell/deep_link_service.hpp"
#include "shell/file_drops.hpp"
#include "shell/gtk_dialogs.hpp"
#include "shell/gtk_main_window.hpp"
#include "shell/navigation_policy.hpp"
#include "shell/page_events.hpp"
#include "shell/page_scripts.hpp"
#include "shell/web_memory.hpp"
#include "shell/web_painting.hpp"
#include "shell/web_process_recovery.hpp"
#include "updater/recovery.hpp"

namespace orvelle {
namespace shell {
namespace {

std::string random_token() {
  unsigned char bytes[16];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) std::abort();
  std::string hex;
  for (unsigned char b : bytes) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", b);
    hex += pair;
  }
  return hex;
}

struct Shell {
  explicit Shell(AuthConfig config, bool automation_mode) : automation(automation_mode) {
    // Managed states, in their registration order: the configuration, the session, the
    // sign-in cancel flag, the game phase (the pending and failed updates join them with the
    // self-update).
    context.config = std::move(config);
    context.folders = resolve_app_folders();
    // Services, in order: dialogs, updater (with the self-update), deep links.
    context.dialogs = &dialogs;
    context.opener = &opener;
    context.events = &events;
    context.secrets = &secrets;
  }

  bool automation;
  MainLoopQueue queue;
  AppContext context;
  XdgOpener opener;
  LibsecretStore secrets;
  GtkDialogs dialogs{queue, [this] { return main_window ? main_window->window() : nullptr; }};
  DeepLinkService deep_links;
  PageEvents events{queue};
  Dispatcher dispatcher{context, build_command_table()};
  std::string origin{kPageOrigin};
  std::string page = origin + "/";
  std::string token = random_token();
  Bridge bridge{dispatcher, queue, origin, token};
  FileDrops drops{events};
  PictureRoute pictures{queue};
  WebProcessRecovery recovery;

  GtkApplication* application = nullptr;
  WebKitWebView* view = nullptr;
  std::unique_ptr<GtkMainWindow> main_window;
};

// Runs once, after window `main` exists and before the page loads, so that no command is
// served before it.
void setup_hook(Shell& shell) {
  set_log_event_sink(&shell.events);
  // Self-update: report an earlier installer run, finish or roll back an interrupted
  // installation, schedule the stable-run confirmation.
  run_update_recovery(shell.context);
  start_session_refresh_loop(shell.context);
  // The stored account's round trips run while the web view starts and the page loads.
  begin_early_restore(shell.context);
  AppContext& context = shell.context;
  shell.deep_links.listen([&context](std::string_view payload) { on_deep_link(context.window, payload); });
}

WebKitWebContext* build_web_context(Shell& shell) {
  WebKitWebsiteDataManager* data = nullptr;
  if (shell.context.folders.data_dir) {
    std::string base = (*shell.context.folders.data_dir / "webview").string();
    std::string cache = (std::filesystem::path(g_get_user_cache_dir()) / kIdentifier / "webview").string();
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                           cache.c_str(), nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
#ifdef ORVELLE_TEST_HOOKS
  // The fake world's avatars are served under the test CA, which the web view's own TLS
  // stack cannot be taught (community pictures come through the core, which trusts it); a
  // release build has no such branch.
  if (settings_of_build::test_ca_file())
    webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_IGNORE);
#endif
  WebKitWebContext* context = web_context_with_memory_limit(data);
  g_object_unref(data);
#ifndef ORVELLE_DEV_SERVER
  register_app_scheme(context, shell.pictures);
#endif
  if (shell.automation) allow_automation(context, &shell.view);
  return context;
}

void create_main_window(Shell& shell) {
  WebKitWebContext* web_context = build_web_context(shell);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  shell.bridge.install(content, bridge_script({shell.token, std::string(kVersion), shell.automation,
                                               settings_of_build::avatar_url(), settings_of_build::panel_url()}));

  WebKitSettings* settings = webkit_settings_new();
#ifdef ORVELLE_DEV_SERVER
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
  shell.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                            content, "settings", settings, "is-controlled-by-automation",
                                            shell.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(web_context);

  GtkWidget* window = gtk_application_window_new(shell.application);
  gtk_window_set_title(GTK_WINDOW(window), std::string(kProductName).c_str());
  gtk_window_set_role(GTK_WINDOW(window), std::string(kMainWindowLabel).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), kWindowWidth, kWindowHeight);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  // The minimum size is the view's: the window can never be made smaller than it.
  gtk_widget_set_size_request(GTK_WIDGET(shell.view), kWindowMinWidth, kWindowMinHeight);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(shell.view));
  g_signal_connect(shell.view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer w) {
                     gtk_widget_destroy(GTK_WIDGET(w));
                   }),
                   window);

  shell.main_window = std::make_unique<GtkMainWindow>(shell.queue, GTK_WINDOW(window));
  shell.context.window = shell.main_window.get();
  shell.events.attach(shell.view);
  shell.bridge.attach(shell.view);
  shell.drops.attach(shell.view);
  keep_view_on_origin(shell.view, shell.origin);
  keep_context_menu_to_editing(shell.view);
  // A sign-in that the dead page was waiting for is cancelled: its answer would reach no page,
  // and its listener would keep the port from the new page's sign-in.
  shell.recovery.attach(shell.view, shell.page, [&context = shell.context] { cancel_login(context); });
}

void start(Shell& shell) {
  if (shell.main_window) return;
  create_main_window(shell);
  setup_hook(shell);
  webkit_web_view_load_uri(shell.view, shell.page.c_str());
  gtk_widget_show_all(GTK_WIDGET(shell.main_window->window()));
  gtk_widget_grab_focus(GTK_WIDGET(shell.view));
}

void on_activate(GApplication*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  bool running = shell.main_window != nullptr;
  start(shell);
  if (running && shell.main_window->window() != nullptr) gtk_window_present(shell.main_window->window());
}

void on_open(GApplication*, GFile** files, gint count, gchar*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  start(shell);
  std::vector<std::string> urls;
  for (gint i = 0; i < count; ++i) {
    gchar* uri = g_file_get_uri(files[i]);
    urls.emplace_back(uri);
    g_free(uri);
  }
  shell.deep_links.deliver(urls);
}

}  // namespace
}  // namespace shell

int run_application(AuthConfig config, int argc, char** argv) {
  shell::paint_on_cpu_without_gpu();
  remember_restart_target(argc, argv);
  bool automation = shell::take_automation_flag(argc, argv);
#ifndef ORVELLE_TEST_HOOKS
  // Remote control of the window is a test facility: a release build never offers it.
  automation = false;
#endif
  // Never destroyed: detached command tasks may still use the context while the process exits.
  // The window class is the identifier, as the desktop entry declares it (otherwise the
  // executable's name), so the desktop ties the window to the entry; the display name is the product's.
  g_set_prgname(std::string(shell::kIdentifier).c_str());
  g_set_application_name(std::string(shell::kProductName).c_str());
  auto* app = new shell::Shell(std::move(config), automation);
  app->application = gtk_application_new(std::string(shell::kIdentifier).c_str(), G_APPLICATION_HANDLES_OPEN);
  g_signal_connect(app->application, "activate", G_CALLBACK(shell::on_activate), app);
  g_signal_connect(app->application, "open", G_CALLBACK(shell::on_open), app);
  int status = g_application_run(G_APPLICATION(app->application), argc, argv);
  shell::stop_pictures(app->pictures);
  set_log_event_sink(nullptr);
  return status;
}

}  // namespace orvelle
