// HTTP over libcurl: one client per caller, with the launcher's user agent and time limits.
#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "build_settings.generated.hpp"

namespace orvelle {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // sent in order
  std::optional<std::string> body;                           // bytes, sent as they are
  // Answers of these statuses end as soon as their head arrived: their status decides them,
  // so a body that stalls or never ends cannot hold the caller. Their body comes back empty.
  std::vector<long> unread_statuses;
  // When set, the exchange is aborted within about a second once the flag turns true.
  const std::atomic<bool>* cancel = nullptr;
  // The same for a condition of the caller's, asked as often (from the exchange's thread).
  std::function<bool()> cancel_when;
};

struct HttpResponse {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // as received, names as sent by the server
  std::string body;                                          // empty when streamed

  // First header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpClientOptions {
  std::optional<std::string> user_agent;  // none: no User-Agent header at all
  std::chrono::milliseconds connect_timeout{15000};
  // Longest silence while waiting for the next bytes of an answer; none: no limit.
  std::optional<std::chrono::milliseconds> idle_read_timeout;
  // Limit on the whole exchange; none: as long as data keeps arriving.
  std::optional<std::chrono::milliseconds> overall_timeout;
  // Redirects are followed only to https addresses when enabled; a request with a body
  // follows them only within its origin (scheme, host and port).
  bool follow_redirects = true;
  // For what is fetched on the page's behalf: no address, first or redirected, on a port the
  // web view refuses (core/blocked_ports.hpp).
  bool web_view_ports_only = false;
  // A buffered answer body beyond this is a transport error, so a hostile server cannot
  // exhaust memory; streamed bodies are not limited.
  std::size_t max_buffered_body = std::size_t{64} << 20;
};

// A transport failure (no connection, TLS, time limit, cut connection, refused redirect):
// the error text is the client's description.
using HttpResult = std::expected<HttpResponse, std::string>;

class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options);
  ~HttpClient();
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;

  HttpResult send(const HttpRequest& request);
  // The body of the final answer, whatever its status, goes to `on_data` as it arrives
  // (return false to abort); HttpResponse::body stays empty.
  HttpResult send_streamed(const HttpRequest& request, const std::function<bool(std::string_view)>& on_data);

  const HttpClientOptions& options() const;

  // Inside `on_data` of send_streamed: the status of the answer whose body is arriving.
  long answer_status() const;
  // From inside send_streamed's `on_data`: a header of the answer being received (first
  // of that name, compared without regard to case).
  std::optional<std::string> current_header(std::string_view name) const;

  // After a failed send: the status of the answer whose head arrived before its body could
  // not be read (cut, too large, silent too long); none when no answer arrived at all.
  std::optional<long> failed_answer_status() const;
  // The same answer's status and headers, with an empty body.
  const std::optional<HttpResponse>& failed_answer() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The project version is its only source.
inline constexpr std::string_view kUserAgent = generated::kUserAgent;

// A send's result where a refused answer (not 2xx) whose body could not be read comes back
// with an empty body: refusals are decided by their status.
HttpResult with_unread_refusal_body(const HttpClient& client, HttpResult sent);

// The launcher's shared client: its user agent, 15 s to connect, 60 s of silence at most
// while reading, no overall limit, redirects to https only, proxies from the environment.
HttpClient build_http_client();

// "Not Found" for 404; "<unknown status code>" when the number has no standard phrase.
std::string_view reason_phrase(long status);

}  // namespace orvelle
