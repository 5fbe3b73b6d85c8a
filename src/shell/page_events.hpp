// The shell's event sink: events from any thread reach the page through the main loop, in
// the order they were emitted, after anything posted before them.
#pragma once
#include <webkit2/webkit2.h>

#include <atomic>

#include "core/events.hpp"
#include "shell/main_loop_queue.hpp"

namespace orvelle::shell {

class PageEvents : public EventSink {
 public:
  explicit PageEvents(MainLoopQueue& queue) : queue_(queue) {}

  // The view the events go to; until then, and after it is destroyed, events are dropped.
  void attach(WebKitWebView* view);
  void emit(std::string_view event, const Json& payload) override;

 private:
  MainLoopQueue& queue_;
  WebKitWebView* view_ = nullptr;  // main thread only
};

}  // namespace orvelle::shell
