/*
 * Loads addresses with libcurl on threads of their own and walks their redirects by hand,
 * recording each address requested. The opener starts follow() for one address and stores its
 * future; tabs() later collects the results. A one-shot callback links the two sides: follow()
 * reports the first contact with the plain-http listener, or the reason there was none, and an
 * opener asked to wait blocks on that report.
 */
#include "kit/browser.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace orvelle::testkit {
namespace {

constexpr int kMaxHops = 10;

// Claiming the full size matters: with a smaller count curl would abort the transfer as a write
// error.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// Told once: "" when the tab connected to the loopback listener, else why it could not.
using Reached = std::function<void(const std::string&)>;

// Curl calls this once the connection is made and before the request is sent, so an opener can be
// released even while the listener has yet to answer.
int on_connected(void* reached, char*, char*, int, int) {
  (*static_cast<Reached*>(reached))("");
  return CURL_PREREQFUNC_OK;
}

// Each address is tried once, as a browser does: nothing listening ends the tab.
BrowserTab follow(std::string url, const std::string& ca_file, Reached reached) {
  BrowserTab tab;
  // Set in advance: it stands only if all ten hops are used up, since a final page clears it and a
  // transport failure replaces it.
  tab.error = "too many redirects";
  for (int hop = 0; hop < kMaxHops; ++hop) {
    tab.visited.push_back(url);
    tab.final_url = url;
    const bool loopback = url.starts_with("http://");
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    if (loopback) {
      curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, on_connected);
      curl_easy_setopt(curl, CURLOPT_PREREQDATA, &reached);
    }
    CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) {
      tab.error = curl_easy_strerror(code);
      curl_easy_cleanup(curl);
      reached(tab.error);
      return tab;
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &tab.status);
    char* location = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    // Curl owns the string behind location, so it is copied before the handle is cleaned up.
    std::string next = location != nullptr ? location : "";
    curl_easy_cleanup(curl);
    // Integer division keeps the class of the status: 302 / 100 is 3 and goes on, 200 / 100 is 2
    // and ends the tab. A 3xx without a target ends it too.
    if (tab.status / 100 != 3 || next.empty()) {
      tab.error.clear();
      break;
    }
    url = next;
  }
  // Does nothing if the listener was reached. Otherwise it releases an opener that would wait
  // forever.
  reached("never sent to the listener");
  return tab;
}

}  // namespace

FollowingBrowser::FollowingBrowser(std::string ca_file) : ca_file_(std::move(ca_file)) {}

// Holding the lock while waiting cannot deadlock, because the tab threads never take it.
FollowingBrowser::~FollowingBrowser() {
  std::lock_guard lock(lock_);
  for (auto& tab : loading_) tab.wait();
}

std::function<std::expected<void, std::string>(const std::string&)> FollowingBrowser::opener(Opening opening) {
  // The function keeps a pointer to this browser, which must outlive it.
  return [this, opening](const std::string& url) -> std::expected<void, std::string> {
    auto reached = std::make_shared<std::promise<std::string>>();
    auto told = std::make_shared<std::once_flag>();
    Reached tell = [reached, told](const std::string& failure) {
      // A promise accepts one value and throws on a second, yet follow() may report both a
      // connection and a later failure. The first report wins.
      std::call_once(*told, [&] { reached->set_value(failure); });
    };
    auto connected = reached->get_future();
    {
      std::lock_guard lock(lock_);
      loading_.push_back(std::async(std::launch::async, follow, url, ca_file_, tell).share());
    }
    if (opening == Opening::in_background) return {};
    // The opener's answer waits for the tab's connection to the listener, as xdg-open waits
    // for a browser that is a plain command: nothing listening yet ends it with curl's words.
    if (std::string failure = connected.get(); !failure.empty()) return std::unexpected("curl: " + failure);
    return {};
  };
}

std::vector<BrowserTab> FollowingBrowser::tabs(std::chrono::milliseconds timeout) {
  std::vector<std::shared_future<BrowserTab>> loading;
  {
    std::lock_guard lock(lock_);
    // Copied so that the waiting happens without the lock and other tabs can be opened meanwhile.
    // The timeout counts per tab: with 60 s, three stuck tabs take up to 180 s.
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
