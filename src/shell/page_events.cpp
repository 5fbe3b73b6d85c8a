/*
 * Turns each event into script text and queues its evaluation in the attached view, if there is
 * still one by then.
 */
#include "shell/page_events.hpp"

#include "shell/page_scripts.hpp"

namespace orvelle::shell {

void PageEvents::attach(WebKitWebView* view) {
  view_ = view;
  g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<PageEvents*>(self)->view_ = nullptr;
                   }),
                   this);
}

void PageEvents::emit(std::string_view event, const Json& payload) {
  // The text is built on the calling thread, so the queued work keeps no reference to the payload.
  queue_.post([this, script = event_script(event, payload)] {
    if (view_ == nullptr) return;
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  });
}

}  // namespace orvelle::shell
