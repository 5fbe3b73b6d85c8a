// The page's command calls: a script message handler with reply. Each call is checked
// (the page's own origin, the run's token), then dispatched: sync commands on the main
// thread, async ones on a task; the answer goes back through the main loop.
#pragma once
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "shell/main_loop_queue.hpp"

namespace orvelle::shell {

class Bridge {
 public:
  Bridge(Dispatcher& dispatcher, MainLoopQueue& queue, std::string origin, std::string token)
      : dispatcher_(dispatcher), queue_(queue), origin_(std::move(origin)), token_(std::move(token)) {}

  // Registers the handler and injects the bridge script into the top frame.
  void install(WebKitUserContentManager* manager, const std::string& bridge_script);
  // The view whose current address decides whether a call is from the page.
  void attach(WebKitWebView* view);

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);
  void refuse(WebKitScriptMessageReply* reply);
  void forget_refused();

  Dispatcher& dispatcher_;
  MainLoopQueue& queue_;
  std::string origin_;
  std::string token_;
  WebKitWebView* view_ = nullptr;
  // Refused calls get no answer: their replies are held until the page goes away.
  std::vector<WebKitScriptMessageReply*> refused_;
};

}  // namespace orvelle::shell
