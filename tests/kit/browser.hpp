// A browser for sign-in tests: opens an address in a "tab" of its own and follows its
// redirects, https through the test CA and http to the loopback listener, as a player's
// browser does. Plugs into RecordingOpener::behaviour.
#pragma once
#include <chrono>
#include <expected>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace orvelle::testkit {

struct BrowserTab {
  std::vector<std::string> visited;  // every address requested, in order
  std::string final_url;             // the last one (the page the tab shows)
  long status = 0;                   // its status
  std::string error;                 // a transport failure, empty when none
};

class FollowingBrowser {
 public:
  explicit FollowingBrowser(std::string ca_file);
  ~FollowingBrowser();
  FollowingBrowser(const FollowingBrowser&) = delete;
  FollowingBrowser& operator=(const FollowingBrowser&) = delete;

  enum class Opening {
    in_background,      // the opener answers at once, as xdg-open does for a desktop's browser
    until_on_listener,  // it answers once the tab has reached the loopback listener, or failed to
  };
  // For RecordingOpener::behaviour: starts loading the address. Each address is tried once:
  // a tab sent to a listener that is not up yet fails, as a browser's does.
  std::function<std::expected<void, std::string>(const std::string&)> opener(Opening opening = Opening::in_background);

  // Waits for the tabs opened so far to finish loading.
  std::vector<BrowserTab> tabs(std::chrono::milliseconds timeout = std::chrono::seconds(60));

 private:
  std::string ca_file_;
  std::mutex lock_;
  std::vector<std::shared_future<BrowserTab>> loading_;
};

}  // namespace orvelle::testkit
