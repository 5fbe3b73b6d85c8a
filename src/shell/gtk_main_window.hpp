// Window `main`: its requests come from any thread and are carried out on the main loop.
#pragma once
#include <gtk/gtk.h>

#include "platform/main_window.hpp"
#include "shell/main_loop_queue.hpp"

namespace orvelle::shell {

class GtkMainWindow : public MainWindow {
 public:
  GtkMainWindow(MainLoopQueue& queue, GtkWindow* window) : queue_(queue), window_(window) {
    g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  }

  void minimize() override;
  void unminimize() override;
  void show() override;
  void focus() override;

  GtkWindow* window() const { return window_; }  // main thread only; null once closed

 private:
  template <class F>
  void on_main(F action);

  MainLoopQueue& queue_;
  GtkWindow* window_;
};

}  // namespace orvelle::shell
