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

  // For RecordingOpener::behaviour: starts loading the address and returns at once.
  std::function<std::expected<void, std::string>(const std::string&)> opener();

  // Waits for the tabs opened so far to finish loading.
  std::vector<BrowserTab> tabs(std::chrono::milliseconds timeout = std::chrono::seconds(60));

 private:
  std::string ca_file_;
  std::mutex lock_;
  std::vector<std::shared_future<BrowserTab>> loading_;
};

}  // namespace orvelle::testkit
