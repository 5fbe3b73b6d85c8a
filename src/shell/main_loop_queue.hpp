// Work for the GTK main thread, run strictly in the order it was posted, from any thread.
// Events and command answers share one queue, so a command's last event reaches the page
// before its answer. Posting never blocks and never runs the work inline, not even on the
// main thread (g_main_context_invoke would, and so overtake earlier posts).
#pragma once
#include <glib.h>

#include <deque>
#include <functional>
#include <mutex>

namespace orvelle::shell {

class MainLoopQueue {
 public:
  explicit MainLoopQueue(GMainContext* context = nullptr) : context_(context) {}
  MainLoopQueue(const MainLoopQueue&) = delete;
  MainLoopQueue& operator=(const MainLoopQueue&) = delete;

  void post(std::function<void()> work);

 private:
  static gboolean drain(gpointer self);

  GMainContext* context_;
  std::mutex lock_;
  std::deque<std::function<void()>> items_;
  bool scheduled_ = false;
};

}  // namespace orvelle::shell
