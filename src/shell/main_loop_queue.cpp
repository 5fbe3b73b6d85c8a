#include "shell/main_loop_queue.hpp"

namespace orvelle::shell {

void MainLoopQueue::post(std::function<void()> work) {
  {
    std::lock_guard lock(lock_);
    items_.push_back(std::move(work));
    if (scheduled_) return;
    scheduled_ = true;
  }
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, &MainLoopQueue::drain, this, nullptr);
  g_source_attach(source, context_);
  g_source_unref(source);
}

gboolean MainLoopQueue::drain(gpointer self) {
  auto* queue = static_cast<MainLoopQueue*>(self);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(queue->lock_);
    batch.swap(queue->items_);
    queue->scheduled_ = false;
  }
  // Work posted while this batch runs lands in a later batch, after the rest of this one.
  for (auto& work : batch) work();
  return G_SOURCE_REMOVE;
}

}  // namespace orvelle::shell
