// A web process that dies (the system's out-of-memory killer, a crash) leaves the window
// with its last picture, answering nothing: the page is loaded again, and takes its state
// back from the core; after a death by memory it comes back without its pictures, so that it
// never reloads into what ended it. A page that keeps dying is not reloaded forever: past a few deaths a
// minute the log says why and a dialog asks the player to restart the launcher; its button
// closes the launcher.
#pragma once
#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace orvelle::shell {

// The reloads a minute allows; the deaths beyond them are not reloaded.
class ReloadBudget {
 public:
  static constexpr std::size_t kPerMinute = 3;
  bool take(std::chrono::steady_clock::time_point now);

 private:
  std::deque<std::chrono::steady_clock::time_point> reloads_;
};

// The address the page is loaded again at: after a death by memory, and from then on, the
// page's own address asking it to draw no pictures.
inline constexpr std::string_view kWithoutPictures = "?sans-images";
std::string page_to_reload(const std::string& page, bool memory_ran_out);

class WebProcessRecovery {
 public:
  // `page`: the address the view shows; `page_gone`: called as the page dies, before any
  // reload, for what only that page was waiting on.
  void attach(WebKitWebView* view, std::string page, std::function<void()> page_gone);

 private:
  static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);

  std::string page_;
  std::function<void()> page_gone_;
  ReloadBudget budget_;
  bool memory_ran_out_ = false;
};

}  // namespace orvelle::shell
