/*
 * Checks the payload of a deep-link event and, when it is a list of absolute addresses, brings the
 * window forward. on_deep_link uses the list from deep_link_urls only as a yes or no.
 */
#include "core/deep_links.hpp"

#include <curl/curl.h>

#include <memory>

#include "core/json_record.hpp"
#include "platform/main_window.hpp"

namespace orvelle {
namespace {

bool is_scheme_char(char c, bool first) {
  bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return first ? alpha : alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Schemes whose addresses need an authority; every other scheme takes any rest.
bool is_special_scheme(std::string scheme) {
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

bool is_absolute_url(const std::string& text) {
  // The text before the first colon must read as a scheme: "orvelle:x" passes, "1a:x" and ":x" do
  // not.
  std::size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  for (std::size_t i = 0; i < colon; ++i)
    if (!is_scheme_char(text[i], i == 0)) return false;
  for (unsigned char c : text)
    if (c <= 0x20 || c == 0x7f) return false;
  // Other schemes are accepted without a parse; special ones must also satisfy libcurl.
  if (!is_special_scheme(text.substr(0, colon))) return true;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  return url && curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
}

}  // namespace

std::optional<std::vector<std::string>> deep_link_urls(std::string_view payload) {
  auto value = parse_json_strict(payload);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<std::string> urls;
  for (const auto& item : *value) {
    // One bad item voids the whole list.
    if (!item.is_string() || !is_absolute_url(item.get<std::string>())) return std::nullopt;
    urls.push_back(item.get<std::string>());
  }
  return urls;
}

void on_deep_link(MainWindow* window, std::string_view payload) {
  // An empty array is a valid list, so "[]" still raises the window.
  if (!deep_link_urls(payload) || window == nullptr) return;
  window->unminimize();
  window->show();
  window->focus();
}

}  // namespace orvelle
