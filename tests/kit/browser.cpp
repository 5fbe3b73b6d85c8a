#include "kit/browser.hpp"

#include <curl/curl.h>

#include <thread>

namespace orvelle::testkit {
namespace {

constexpr int kMaxHops = 10;
// The sign-in opens the browser before its listener is up: a tab keeps trying meanwhile.
constexpr auto kConnectPatience = std::chrono::seconds(10);

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

BrowserTab follow(std::string url, const std::string& ca_file) {
  BrowserTab tab;
  for (int hop = 0; hop < kMaxHops; ++hop) {
    tab.visited.push_back(url);
    tab.final_url = url;
    auto give_up = std::chrono::steady_clock::now() + kConnectPatience;
    for (;;) {
      CURL* curl = curl_easy_init();
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
      curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
      curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
      curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(curl, CURLOPT_PROXY, "");
      CURLcode code = curl_easy_perform(curl);
      if (code == CURLE_COULDNT_CONNECT && std::chrono::steady_clock::now() < give_up) {
        curl_easy_cleanup(curl);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      if (code != CURLE_OK) {
        tab.error = curl_easy_strerror(code);
        curl_easy_cleanup(curl);
        return tab;
      }
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &tab.status);
      char* location = nullptr;
      curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
      std::string next = location != nullptr ? location : "";
      curl_easy_cleanup(curl);
      if (tab.status / 100 != 3 || next.empty()) return tab;
      url = next;
      break;
    }
  }
  tab.error = "too many redirects";
  return tab;
}

}  // namespace

FollowingBrowser::FollowingBrowser(std::string ca_file) : ca_file_(std::move(ca_file)) {}

FollowingBrowser::~FollowingBrowser() {
  std::lock_guard lock(lock_);
  for (auto& tab : loading_) tab.wait();
}

std::function<std::expected<void, std::string>(const std::string&)> FollowingBrowser::opener() {
  return [this](const std::string& url) -> std::expected<void, std::string> {
    std::lock_guard lock(lock_);
    loading_.push_back(std::async(std::launch::async, follow, url, ca_file_).share());
    return {};
  };
}

std::vector<BrowserTab> FollowingBrowser::tabs(std::chrono::milliseconds timeout) {
  std::vector<std::shared_future<BrowserTab>> loading;
  {
    std::lock_guard lock(lock_);
    loading = loading_;
  }
  std::vector<BrowserTab> out;
  for (auto& tab : loading) {
    if (tab.wait_for(timeout) != std::future_status::ready) {
      out.push_back(BrowserTab{{}, {}, 0, "still loading"});
      continue;
    }
    out.push_back(tab.get());
  }
  return out;
}

}  // namespace orvelle::testkit
