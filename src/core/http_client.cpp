/*
 * Runs HTTP requests over a reusable libcurl handle, one at a time per client, since the state of
 * the exchange lives in Impl. perform checks the request, clears that state, sets the handle's
 * options and blocks in curl_easy_perform, while libcurl calls back into the static on_ functions.
 * A callback that wants to stop sets a flag and returns an aborting value; perform and
 * failure_text read the flags afterwards to tell a deliberate stop from a transport error.
 * failed_answer keeps the head of an answer whose body broke off, and is to be read before the
 * client's next request.
 */
#include "core/http_client.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "core/blocked_ports.hpp"
#include "core/command_error.hpp"
#include "core/http_client_trust.hpp"

namespace orvelle {
namespace {

constexpr std::string_view kClientBuildFailure = "client HTTP";
constexpr long kMaxRedirects = 10;

void ensure_curl_initialised() {
  static std::once_flag once;
  // libcurl's global setup has to come before the first handle, and clients may be built on
  // several threads.
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      write_stderr_line(kClientBuildFailure);
      std::abort();
    }
  });
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// A header line with a line break or NUL would let a value smuggle further headers.
bool is_safe_header_text(std::string_view text) {
  // The length is given because the NUL would otherwise end the literal; with it, all three
  // characters are searched for.
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Also strips the line end, since on_header passes the value with its CRLF.
std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// The port an address names, or its scheme's; none when it is no address.
std::optional<long> port_of(const char* url) {
  CURLU* parsed = curl_url();
  char* port = nullptr;
  std::optional<long> found;
  if (curl_url_set(parsed, CURLUPART_URL, url, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
    found = std::strtol(port, nullptr, 10);
  curl_free(port);
  curl_url_cleanup(parsed);
  return found;
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  // The first match wins when a header is repeated; names compare without case.
  for (const auto& [key, value] : headers)
    if (equals_ignoring_case(key, name)) return value;
  return std::nullopt;
}

struct HttpClient::Impl {
  HttpClientOptions options;
  CURL* easy = nullptr;
  TrustStore trust;

  // State of the exchange in progress.
  HttpResponse* response = nullptr;
  // Null means the body is collected in the response; otherwise each piece goes to this receiver.
  const std::function<bool(std::string_view)>* on_data = nullptr;
  std::chrono::steady_clock::time_point last_activity;
  curl_off_t last_seen_upload = 0;
  bool idle_expired = false;
  // The status and headers of an answer whose body then failed to arrive; its body stays empty.
  std::optional<HttpResponse> failed_answer;
  // Points into the caller's request, as do cancel and cancel_when, so it is for use during
  // perform only.
  const std::vector<long>* unread_statuses = nullptr;
  bool stopped_at_head = false;
  bool body_too_large = false;
  bool stopped_by_receiver = false;
  const std::atomic<bool>* cancel = nullptr;
  const std::function<bool()>* cancel_when = nullptr;
  bool cancelled = false;
  // Holds -1 when the address had no port that could be read.
  std::optional<long> refused_port;
  // A request body (a token, a form) goes on only to the origin it was meant for.
  bool body_stays_with_origin = false;
  bool redirect_refused = false;
  char error_buffer[CURL_ERROR_SIZE] = {};

  explicit Impl(HttpClientOptions o) : options(std::move(o)) {
    ensure_curl_initialised();
    // An empty store is let through here and shows up as an error in on_ssl_context, when a TLS
    // connection is set up.
    trust = shared_trust_store();
    easy = curl_easy_init();
    if (easy == nullptr) {
      write_stderr_line(kClientBuildFailure);
      std::abort();
    }
  }

  ~Impl() { curl_easy_cleanup(easy); }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
    auto* impl = static_cast<Impl*>(self);
    impl->last_activity = std::chrono::steady_clock::now();
    std::string_view line(data, size * count);
    // Every answer on the way (100 Continue, followed redirects) starts a fresh header block.
    if (line.starts_with("HTTP/")) {
      impl->response->headers.clear();
    } else if (line == "\r\n" || line == "\n") {
      // The blank line ends the head, so the status and all of its headers, Location included, are
      // now known.
      long status = 0;
      curl_easy_getinfo(impl->easy, CURLINFO_RESPONSE_CODE, &status);
      if (impl->body_stays_with_origin && status >= 300 && status <= 399) {
        auto location = impl->response->header("Location");
        if (location && !impl->same_origin(*location)) {
          impl->redirect_refused = true;
          // Returning less than was given makes libcurl abort the transfer; the flag set just
          // before records why.
          return 0;
        }
      }
      // The caller named these statuses as ones whose body is not to be read; perform hands them
      // back as ordinary answers with an empty body.
      if (std::ranges::find(*impl->unread_statuses, status) != impl->unread_statuses->end()) {
        impl->stopped_at_head = true;
        return 0;
      }
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      // Splits at the first colon, so a value may contain more of them: "X: a:b" gives "X" and
      // "a:b".
      impl->response->headers.emplace_back(std::string(trim_blanks(line.substr(0, colon))),
                                           std::string(trim_blanks(line.substr(colon + 1))));
    }
    return size * count;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto* impl = static_cast<Impl*>(self);
    impl->last_activity = std::chrono::steady_clock::now();
    std::string_view chunk(data, size * count);
    if (impl->on_data != nullptr) {
      // Pieces go out as they arrive whatever the status is, so a receiver may also be given the
      // body of a refusal.
      if (!(*impl->on_data)(chunk)) {
        impl->stopped_by_receiver = true;
        return CURL_WRITEFUNC_ERROR;
      }
      return chunk.size();
    }
    // Tested before appending, so the collected body does not grow past the limit; a body of
    // exactly max_buffered_body bytes is accepted.
    if (impl->response->body.size() + chunk.size() > impl->options.max_buffered_body) {
      impl->body_too_large = true;
      return CURL_WRITEFUNC_ERROR;
    }
    impl->response->body.append(chunk);
    return chunk.size();
  }

  // Whether `location`, read against the address being fetched, has its scheme, host and port.
  bool same_origin(const std::string& location) const {
    char* current = nullptr;
    // A failure to read or parse either address counts as a different origin, which stops the
    // redirect.
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK || current == nullptr) return false;
    using Url = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;
    Url from(curl_url(), curl_url_cleanup);
    Url to(curl_url(), curl_url_cleanup);
    // The second handle first takes the current address, so a relative Location such as "/login"
    // is resolved against it and keeps its host.
    if (!from || !to || curl_url_set(from.get(), CURLUPART_URL, current, 0) != CURLUE_OK ||
        curl_url_set(to.get(), CURLUPART_URL, current, 0) != CURLUE_OK ||
        curl_url_set(to.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
      return false;
    auto part = [](CURLU* url, CURLUPart which) {
      char* text = nullptr;
      // An explicit 443 on https equals an address with no port, as the default is filled in.
      if (curl_url_get(url, which, &text, which == CURLUPART_PORT ? CURLU_DEFAULT_PORT : 0) != CURLUE_OK) return std::string();
      std::string out(text);
      curl_free(text);
      return out;
    };
    for (CURLUPart which : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT})
      if (!equals_ignoring_case(part(from.get(), which), part(to.get(), which))) return false;
    return true;
  }

  // Called by libcurl at least once a second: aborts when the caller cancelled, or when
  // nothing arrived (and, while a body goes up, nothing left) for the idle limit.
  static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
    auto* impl = static_cast<Impl*>(self);
    if ((impl->cancel != nullptr && impl->cancel->load()) || (impl->cancel_when != nullptr && (*impl->cancel_when)())) {
      impl->cancelled = true;
      return 1;
    }
    auto now = std::chrono::steady_clock::now();
    // Upload progress counts as activity here; arriving data refreshes last_activity in on_header
    // and on_body.
    if (ulnow != impl->last_seen_upload) {
      impl->last_seen_upload = ulnow;
      impl->last_activity = now;
      return 0;
    }
    // The clock starts when perform does, so waiting for the first byte counts too. With a limit
    // of 60 s and a last byte at 10 s, the first call after 70 s aborts.
    if (impl->options.idle_read_timeout && now - impl->last_activity > *impl->options.idle_read_timeout) {
      impl->idle_expired = true;
      return 1;
    }
    return 0;
  }

  // Every connection, the first and a redirect's: the address it is for (the proxy's own
  // port is not the page's concern) must be on a port the web view loads from.
  static curl_socket_t on_open_socket(void* self, curlsocktype, curl_sockaddr* address) {
    auto* impl = static_cast<Impl*>(self);
    char* url = nullptr;
    // The effective address is the one being fetched now, so after a redirect it is the new
    // target.
    curl_easy_getinfo(impl->easy, CURLINFO_EFFECTIVE_URL, &url);
    auto port = url == nullptr ? std::nullopt : port_of(url);
    if (!port || is_blocked_port(*port)) {
      impl->refused_port = port.value_or(-1);
      return CURL_SOCKET_BAD;
    }
    // SOCK_CLOEXEC keeps the connection from being inherited by programs this process starts.
    return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  }

  static CURLcode on_ssl_context(CURL*, void* context, void* self) {
    auto* impl = static_cast<Impl*>(self);
    if (!impl->trust) return CURLE_SSL_CACERT_BADFILE;
    // set1 takes its own reference, so freeing the SSL_CTX leaves the shared store alive.
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(context), impl->trust.get());
    return CURLE_OK;
  }

  // Failures while reading a body whose head (a final answer, not a redirect) had arrived.
  void note_failed_answer(CURLcode code, const HttpResponse& head) {
    switch (code) {
      case CURLE_WRITE_ERROR:
      case CURLE_PARTIAL_FILE:
      case CURLE_RECV_ERROR:
      case CURLE_ABORTED_BY_CALLBACK:
      case CURLE_OPERATION_TIMEDOUT:
      case CURLE_BAD_CONTENT_ENCODING:
        break;
      default:
        return;
    }
    // A stop the caller asked for is not a failed answer. Going over the size limit or the idle
    // limit is, and a final answer's head is then kept.
    if (stopped_by_receiver || cancelled) return;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    // 1xx and 3xx are not final answers. Part of the body may have arrived, but it is left out.
    if (status >= 200 && (status < 300 || status >= 400)) failed_answer = HttpResponse{status, head.headers, {}};
  }

  std::string failure_text(CURLcode code) const {
    // These flags come first: libcurl knows such stops just as a failed callback, and its own text
    // would hide the cause.
    if (idle_expired)
      return "operation timed out: no data received for " + std::to_string(options.idle_read_timeout->count()) + " ms";
    if (body_too_large)
      return "answer body larger than " + std::to_string(options.max_buffered_body) + " bytes";
    if (stopped_by_receiver) return "transfer stopped by the receiver";
    if (refused_port) return "port " + std::to_string(*refused_port) + " refused: a web view does not load from it";
    if (redirect_refused) return "redirect to another origin refused: the request's body is not sent on";
    if (cancelled) return "transfer cancelled";
    std::string text = curl_easy_strerror(code);
    if (error_buffer[0] != '\0') text += std::string(": ") + error_buffer;
    return text;
  }

  HttpResult perform(const HttpRequest& request, const std::function<bool(std::string_view)>* stream) {
    for (const auto& [name, value] : request.headers)
      if (!is_safe_header_text(name) || !is_safe_header_text(value) || name.empty())
        return std::unexpected("invalid header " + name);
    if (!is_safe_header_text(request.method) || request.method.empty())
      return std::unexpected(std::string("invalid method"));

    // A reset keeps the connection cache, so keep-alive survives from one request to the next.
    curl_easy_reset(easy);
    HttpResponse result;
    response = &result;
    on_data = stream;
    last_activity = std::chrono::steady_clock::now();
    last_seen_upload = 0;
    idle_expired = body_too_large = stopped_by_receiver = cancelled = redirect_refused = false;
    cancel = request.cancel;
    // Calling an empty std::function throws, so an unset one becomes a null pointer.
    cancel_when = request.cancel_when ? &request.cancel_when : nullptr;
    refused_port.reset();
    failed_answer.reset();
    // on_header reads this without a null test, so it must be set before the transfer starts.
    unread_statuses = &request.unread_statuses;
    stopped_at_head = false;
    error_buffer[0] = '\0';

    if (options.web_view_ports_only) {
      // Checked here too: through a proxy, a connection of the proxy's may be reused.
      auto port = port_of(request.url.c_str());
      // An address that does not parse goes on, and libcurl reports the error.
      if (port && is_blocked_port(*port)) {
        refused_port = port;
        response = nullptr;
        on_data = nullptr;
        return std::unexpected(failure_text(CURLE_COULDNT_CONNECT));
      }
      curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &Impl::on_open_socket);
      curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
    }
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    // Keeps libcurl from using signals for timeouts, which does not work well in a process with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    if (options.overall_timeout) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options.overall_timeout->count()));
    if (options.user_agent) curl_easy_setopt(easy, CURLOPT_USERAGENT, options.user_agent->c_str());
    if (options.follow_redirects) {
      curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
      // Narrower than the first request: a redirect to plain http is refused.
      curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
      // Left off on purpose: the Authorization header must never follow to another host.
      curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
    }
    // libcurl would parse the system's CAs again for every connection; they come from the
    // shared store instead.
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &Impl::on_ssl_context);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);

    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    // Progress calls are off by default; without them neither cancelling nor the idle limit would
    // work.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Impl::on_progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);

    const std::string& method = request.method;
    bool has_body = request.body.has_value();
    // Makes on_header check Location. Requests without a body may be redirected to another origin.
    body_stays_with_origin = options.follow_redirects && has_body;
    if (method == "GET" && !has_body) {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD" && !has_body) {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
      if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
      // POST and PUT always announce their length, even when empty.
      if (has_body || method == "POST" || method == "PUT" || method == "PATCH") {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(has_body ? request.body->size() : 0));
        // libcurl keeps this pointer and does not copy, so the request has to outlive the call.
        // The size set above lets the body contain NUL bytes.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, has_body ? request.body->data() : "");
      }
    }

    // libcurl reads this list during the transfer, so it must live until curl_easy_perform
    // returns; the reset at the start of the next request drops the pointer left in the handle.
    HeaderList headers;
    bool has_content_type = false;
    for (const auto& [name, value] : request.headers) {
      if (equals_ignoring_case(name, "Content-Type")) has_content_type = true;
      // "Name;" is how libcurl sends a header with an empty value ("Name:" would remove it).
      headers.add(value.empty() ? name + ";" : name + ": " + value);
    }
    // libcurl would otherwise label every body as a form and ask for 100-continue on large ones.
    if (!has_content_type) headers.add("Content-Type:");
    headers.add("Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);

    CURLcode code = curl_easy_perform(easy);
    // The response is about to leave this function, so the pointer to it is cleared;
    // current_header gives nullopt from here on.
    response = nullptr;
    on_data = nullptr;
    // Has to come before the test of code: stopping in on_header makes curl_easy_perform report an
    // error.
    if (stopped_at_head) {
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &result.status);
      result.body.clear();
      return result;
    }
    if (code != CURLE_OK) {
      note_failed_answer(code, result);
      return std::unexpected(failure_text(code));
    }
    // A 404 or 500 is a successful result; the caller judges the status.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &result.status);
    return result;
  }
};

HttpClient::HttpClient(HttpClientOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
HttpClient::~HttpClient() = default;
// Moves hand over the pointer, so the Impl whose address libcurl holds stays where it is.
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;

HttpResult HttpClient::send(const HttpRequest& request) { return impl_->perform(request, nullptr); }

std::optional<std::string> HttpClient::current_header(std::string_view name) const {
  // There is a value to give only while a transfer runs, for instance from inside a receiver.
  if (impl_->response == nullptr) return std::nullopt;
  return impl_->response->header(name);
}

HttpResult HttpClient::send_streamed(const HttpRequest& request, const std::function<bool(std::string_view)>& on_data) {
  return impl_->perform(request, &on_data);
}

const HttpClientOptions& HttpClient::options() const { return impl_->options; }

std::optional<long> HttpClient::failed_answer_status() const {
  if (!impl_->failed_answer) return std::nullopt;
  return impl_->failed_answer->status;
}

const std::optional<HttpResponse>& HttpClient::failed_answer() const { return impl_->failed_answer; }

// client must be the one that produced sent, with no request made since. A 403 whose body broke
// off comes back as a 403 with an empty body; a 200 cut short stays an error, as part of its
// content is missing.
HttpResult with_unread_refusal_body(const HttpClient& client, HttpResult sent) {
  if (sent) return sent;
  const auto& answered = client.failed_answer();
  if (answered && (answered->status < 200 || answered->status > 299)) return *answered;
  return sent;
}

long HttpClient::answer_status() const {
  // Stays 0 while no answer's head has arrived.
  long status = 0;
  curl_easy_getinfo(impl_->easy, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

HttpClient build_http_client() {
  // Connecting may take 15 s and silence may last 60 s, but there is no total limit, so a large
  // download runs on as long as data keeps coming.
  HttpClientOptions options;
  options.user_agent = std::string(kUserAgent);
  options.connect_timeout = std::chrono::seconds(15);
  options.idle_read_timeout = std::chrono::seconds(60);
  options.overall_timeout = std::nullopt;
  options.follow_redirects = true;
  return HttpClient(std::move(options));
}

// The views point to string literals and stay valid for the whole run. An unlisted code, 418 for
// instance, gets the default text.
std::string_view reason_phrase(long status) {
  // The IANA registry of status codes.
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

}  // namespace orvelle
