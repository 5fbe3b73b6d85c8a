/*
 * Turns each window request into a queued GTK call, so the caller returns before the window has
 * changed.
 */
#include "shell/gtk_main_window.hpp"

namespace orvelle::shell {

template <class F>
void GtkMainWindow::on_main(F action) {
  queue_.post([this, action] {
    // Tested when the work runs, not when it is posted, as the window may close in between.
    if (window_ != nullptr) action(window_);
  });
}

void GtkMainWindow::minimize() { on_main([](GtkWindow* w) { gtk_window_iconify(w); }); }
void GtkMainWindow::unminimize() { on_main([](GtkWindow* w) { gtk_window_deiconify(w); }); }
void GtkMainWindow::show() { on_main([](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); }); }
void GtkMainWindow::focus() { on_main([](GtkWindow* w) { gtk_window_present(w); }); }

}  // namespace orvelle::shell
