/*
 * Handles WebKit's signal that the web process has ended. The page_gone callback runs first, then
 * the budget decides between loading the page again and giving up with a log line, a line on
 * stderr and a dialog. That a death was by memory is remembered for the later reloads.
 */
#include "shell/web_process_recovery.hpp"

#include <fmt/format.h>

#include "core/command_error.hpp"
#include "core/launcher_log.hpp"

namespace orvelle::shell {
namespace {

constexpr const char* kReloaded = "L'affichage du launcher s'est arrêté ({}) : la page est rechargée.";
constexpr const char* kGivenUp =
    "L'affichage du launcher s'est arrêté {} fois en une minute ({}) : il n'est plus rechargé ; redémarrez le launcher.";
constexpr const char* kAskTitle = "L'affichage du launcher s'est arrêté plusieurs fois.";
constexpr const char* kAskText = "Redémarrez le launcher pour continuer.";
constexpr const char* kClose = "Fermer";

const char* reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "mémoire insuffisante";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "arrêt demandé";
    case WEBKIT_WEB_PROCESS_CRASHED: break;
  }
  return "plantage";
}

void ask_to_restart(GtkWidget* view) {
  GtkWidget* top = gtk_widget_get_toplevel(view);
  // For a view that sits in no window, gtk_widget_get_toplevel returns a widget that is not a
  // toplevel; the dialog then has no parent.
  GtkWindow* parent = gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
  auto flags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
  GtkWidget* dialog = gtk_message_dialog_new(parent, flags, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", kAskTitle);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", kAskText);
  gtk_dialog_add_button(GTK_DIALOG(dialog), kClose, GTK_RESPONSE_CLOSE);
  // Behind the dialog the window has nothing left to show: any answer closes the launcher, as
  // closing its window does (a running game goes on, without the watcher of this launcher).
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint, gpointer) {
                     GtkWindow* window = gtk_window_get_transient_for(GTK_WINDOW(self));
                     // Destroying the window takes the dialog with it, through
                     // GTK_DIALOG_DESTROY_WITH_PARENT.
                     gtk_widget_destroy(GTK_WIDGET(window != nullptr ? window : GTK_WINDOW(self)));
                   }),
                   nullptr);
  gtk_widget_show(dialog);
}

}  // namespace

std::string page_to_reload(const std::string& page, bool memory_ran_out) {
  return memory_ran_out ? page + std::string(kWithoutPictures) : page;
}

// A sliding minute: reloads at 0, 10 and 20 s are granted, one at 30 s is refused, and one at 60 s
// passes as the first has aged out. Refusals are not recorded, so they do not prolong the wait.
bool ReloadBudget::take(std::chrono::steady_clock::time_point now) {
  while (!reloads_.empty() && now - reloads_.front() >= std::chrono::minutes(1)) reloads_.pop_front();
  if (reloads_.size() >= kPerMinute) return false;
  reloads_.push_back(now);
  return true;
}

void WebProcessRecovery::attach(WebKitWebView* view, std::string page, std::function<void()> page_gone) {
  page_ = std::move(page);
  page_gone_ = std::move(page_gone);
  // The signal keeps a bare pointer to this object, which must outlive the view.
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), this);
}

void WebProcessRecovery::on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
  auto& recovery = *static_cast<WebProcessRecovery*>(self);
  if (recovery.page_gone_) recovery.page_gone_();
  // Set before the address is chosen below, and never cleared: a later plain crash also reloads
  // without pictures.
  if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) recovery.memory_ran_out_ = true;
  if (recovery.budget_.take(std::chrono::steady_clock::now())) {
    log_line(fmt::format(fmt::runtime(kReloaded), reason_text(reason)));
    webkit_web_view_load_uri(view, page_to_reload(recovery.page_, recovery.memory_ran_out_).c_str());
    return;
  }
  // The death that found the budget empty counts too: 3 reloads + 1 = 4.
  std::string line = fmt::format(fmt::runtime(kGivenUp), ReloadBudget::kPerMinute + 1, reason_text(reason));
  log_line(line);
  write_stderr_line("[shell] " + line);
  ask_to_restart(GTK_WIDGET(view));
}

}  // namespace orvelle::shell
