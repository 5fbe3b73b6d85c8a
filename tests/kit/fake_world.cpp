#include "kit/fake_world.hpp"

#include <httplib.h>
#include <openssl/ssl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "core/encoding.hpp"
#include "core/json_record.hpp"
#include "kit/temp_dir.hpp"
#include "kit/test_ca.hpp"

namespace orvelle::testkit {
namespace {

constexpr int kListenBacklog = 512;
// The library keeps a worker on a connection for as long as it stays open, so this bounds the
// connections served at once, idle ones included.
constexpr std::size_t kWorkerThreads = 64;
constexpr std::size_t kKeepAliveRequests = 100000;
constexpr std::chrono::seconds kPatientLimit{60};  // keep-alive of an idle connection

// Every address variable of a test-hooks build; all name this one server.
constexpr const char* kServiceUrlVariables[] = {
    "ORVELLE_TEST_MICROSOFT_URL",     "ORVELLE_TEST_XBOX_USER_URL",       "ORVELLE_TEST_XSTS_URL",
    "ORVELLE_TEST_MINECRAFT_SERVICES_URL", "ORVELLE_TEST_SITE_URL",       "ORVELLE_TEST_MOJANG_MANIFEST_URL",
    "ORVELLE_TEST_MOJANG_META_URL",   "ORVELLE_TEST_ASSETS_URL",          "ORVELLE_TEST_FABRIC_META_URL",
    "ORVELLE_TEST_MODRINTH_API_URL",  "ORVELLE_TEST_MODRINTH_SITE_URL",   "ORVELLE_TEST_AVATAR_URL",
    "ORVELLE_TEST_PANEL_URL",
};

// The casts matter: tolower() is undefined for negative values, which a plain char can hold.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// Empty segments are kept: "/a/b" gives "a" and "b", "/a/" gives "a" and "", and "/" gives a
// single "". The result thus has at least one element.
std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> segments;
  std::size_t start = path.starts_with('/') ? 1 : 0;
  while (true) {
    auto slash = path.find('/', start);
    segments.emplace_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return segments;
    start = slash + 1;
  }
}

// Percent-decoding of a path segment ("+" stays a plus there).
std::string percent_decode(std::string_view text) {
  // The form decoder would read a plus as a space, so each one is escaped first: "a+b%20c" becomes
  // "a%2Bb%20c" and decodes to "a+b c". Text that can't be decoded is returned as it came.
  std::string plus_safe;
  for (char c : text) {
    if (c == '+') plus_safe += "%2B";
    else plus_safe.push_back(c);
  }
  return form_decode(plus_safe).value_or(std::string(text));
}

// Compares segment by segment. "/launcher/files/{name}" matches "/launcher/files/a.txt" with name
// = "a.txt", but not "/launcher/files/" or "/launcher/files/a/b". Captures are gathered aside and
// handed over only on a match, so a pattern that fails halfway leaves the caller's map untouched.
bool pattern_matches(std::string_view pattern, std::string_view path, std::map<std::string, std::string>& captures) {
  if (pattern == path) return true;
  auto want = split_path(pattern);
  auto got = split_path(path);
  std::map<std::string, std::string> found;
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (want[i] == "*" && i + 1 == want.size()) {
      captures = std::move(found);
      return true;
    }
    if (i >= got.size()) return false;
    if (want[i].size() > 2 && want[i].front() == '{' && want[i].back() == '}') {
      if (got[i].empty()) return false;
      found[want[i].substr(1, want[i].size() - 2)] = percent_decode(got[i]);
    } else if (want[i] != got[i]) {
      return false;
    }
  }
  // Reached when the whole pattern has matched; a path with further segments is still refused.
  if (want.size() != got.size()) return false;
  captures = std::move(found);
  return true;
}

bool method_matches(std::string_view wanted, std::string_view method) { return wanted == "*" || wanted == method; }

// Keeps order and duplicates. "a=1&&b&c=x=y" gives a = "1", b = "" and c = "x=y": empty items are
// skipped and only the first "=" splits. A part that can't be decoded is kept raw.
HeaderPairs decode_query(std::string_view query) {
  HeaderPairs pairs;
  std::size_t start = 0;
  while (start < query.size()) {
    auto amp = query.find('&', start);
    auto item = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    if (!item.empty()) {
      auto eq = item.find('=');
      auto key = item.substr(0, eq);
      auto value = eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
      pairs.emplace_back(form_decode(key).value_or(std::string(key)), form_decode(value).value_or(std::string(value)));
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return pairs;
}

// Appends to the existing value, so hosts already exempt from the proxy stay exempt.
void add_to_no_proxy(const char* variable) {
  std::string value;
  if (const char* v = std::getenv(variable)) value = v;
  if (!value.empty()) value += ",";
  value += "127.0.0.1,localhost";
  ::setenv(variable, value.c_str(), 1);
}

// Ends the server's side of every connection still open on `port`. The library would
// otherwise keep each idle kept-alive connection for its whole keep-alive timeout before
// it lets stop() finish.
void shut_connections_on(int port) {
  // With the error code given, a descriptor folder that can't be opened yields an empty loop
  // instead of an exception.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t size = sizeof local;
    // Matches on the local port only. A client in this same process has the server's port as its
    // peer, so its sockets are left alone.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 || local.sin_family != AF_INET ||
        ntohs(local.sin_port) != port)
      continue;
    size = sizeof peer;
    // The listening socket has no peer and is skipped here. The others are shut down but not
    // closed, as the library still owns the descriptors and closes them itself.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) continue;
    ::shutdown(fd, SHUT_RDWR);
  }
}

}  // namespace

// Valid JSON that is not an object, such as an array, also gives none.
std::optional<Json> FakeRequest::json_object() const {
  auto doc = parse_json_strict(body);
  if (!doc || !doc->is_object()) return std::nullopt;
  return *doc;
}

// Header names ignore case; when one is repeated, the first value is returned.
std::optional<std::string> FakeRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (equals_ignoring_case(key, name)) return value;
  return std::nullopt;
}

std::optional<std::string> FakeRequest::param(std::string_view name) const {
  for (const auto& [key, value] : params)
    if (key == name) return value;
  return std::nullopt;
}

// An empty query is dropped along with its mark, so a request for "/x?" reads back as "/x".
std::string FakeRequest::target() const { return query.empty() ? path : path + "?" + query; }

FakeResponse FakeResponse::json(const Json& value, int status) {
  FakeResponse r;
  r.status = status;
  r.body = write_json_compact(value);
  return r;
}

FakeResponse FakeResponse::text(std::string body, int status, std::string content_type) {
  FakeResponse r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(content_type);
  return r;
}

FakeResponse FakeResponse::redirect(std::string location, int status) {
  FakeResponse r;
  r.status = status;
  r.headers.emplace_back("Location", std::move(location));
  r.content_type = "text/plain";
  return r;
}

// The mutex guards the stop flag, routes, scripts and log. No handler or pause keeps it held while
// it runs, so one slow answer doesn't block the other requests.
struct FakeWorld::Impl {
  struct Route {
    std::string method;
    std::string pattern;
    RouteHandler handler;
  };
  struct Script {
    std::string method;
    std::string pattern;
    Scripted scripted;
  };

  TempDir folder;
  std::filesystem::path ca_path;
  std::string ca_pem;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread listener;
  int port = 0;
  // Set by the socket options callback during binding, the one place where the library shows its
  // listening socket.
  std::atomic<int> listen_fd{-1};

  mutable std::mutex lock;
  mutable std::condition_variable changed;  // a request arrived, or the world is stopping
  bool stopping = false;
  std::vector<Route> routes;
  std::vector<Script> scripts;
  std::vector<FakeRequest> log;
  std::atomic<int> in_flight{0};
  std::atomic<int> max_in_flight{0};

  // Counts the request until the token's last holder lets go (after a streamed body).
  std::shared_ptr<void> enter() {
    // Raises the maximum without a lock. When the exchange fails, it reloads the current maximum:
    // with now = 3 and seen = 2, a rival that stores 4 first makes seen 4 and the loop ends.
    int now = ++in_flight;
    int seen = max_in_flight.load();
    while (seen < now && !max_in_flight.compare_exchange_weak(seen, now)) {
    }
    // The pointer is null, but a shared_ptr built with a deleter runs it all the same when the
    // last copy goes, and that lowers the count.
    return std::shared_ptr<void>(nullptr, [this](void*) { --in_flight; });
  }

  // A pause that ends early when the world stops, so that tear-down never waits on it.
  void pause(std::chrono::milliseconds duration) {
    if (duration.count() <= 0) return;
    std::unique_lock guard(lock);
    // Arriving requests signal the same condition variable; the predicate sends the thread back to
    // waiting unless the world is stopping.
    changed.wait_for(guard, duration, [&] { return stopping; });
  }

  bool is_stopping() {
    std::lock_guard guard(lock);
    return stopping;
  }

  static void cut(const httplib::Request& req, httplib::Response& res) {
    // The handler runs on the connection's own thread: shutting the socket down ends it
    // without a byte of answer.
    if (req.ssl != nullptr) ::shutdown(SSL_get_fd(req.ssl), SHUT_RDWR);
    res.status = 500;
  }

  // Logs the request before anything is answered, so a waiting test sees it even while its answer
  // is stalled. The logged copy has no captures, since routes fill those in later on the handler's
  // own copy.
  FakeRequest record(const httplib::Request& req) {
    FakeRequest r;
    r.method = req.method;
    auto mark = req.target.find('?');
    r.path = req.target.substr(0, mark);
    if (mark != std::string::npos) r.query = req.target.substr(mark + 1);
    r.params = decode_query(r.query);
    // The library adds these four entries to the headers itself; the client never sent them.
    for (const auto& [name, value] : req.headers)
      if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" && name != "LOCAL_PORT")
        r.headers.emplace_back(name, value);
    r.body = req.body;
    r.remote_port = req.remote_port;
    {
      // The lock ends with this block, so woken waiters don't run straight into a mutex that is
      // still held.
      std::lock_guard guard(lock);
      log.push_back(r);
    }
    changed.notify_all();
    return r;
  }

  // The oldest matching script wins, the reverse of the routes, so scripts added one after another
  // play out in that order.
  std::optional<Scripted> take_script(const FakeRequest& request) {
    std::lock_guard guard(lock);
    for (auto it = scripts.begin(); it != scripts.end(); ++it) {
      std::map<std::string, std::string> unused;
      if (!method_matches(it->method, request.method) || !pattern_matches(it->pattern, request.path, unused)) continue;
      // Copied before the count drops, because erasing destroys the original. With times = 2, the
      // first use leaves 1 and the second erases the script; without a count it stays until
      // cleared.
      Scripted scripted = it->scripted;
      if (it->scripted.times && --*it->scripted.times <= 0) scripts.erase(it);
      return scripted;
    }
    return std::nullopt;
  }

  // The newest matching route wins, so a test can override one added earlier. The handler is
  // copied out and called without the lock, which lets it call the world's locking methods and
  // lets other requests run beside it.
  FakeResponse answer_by_route(FakeRequest& request) {
    RouteHandler handler;
    {
      std::lock_guard guard(lock);
      for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
        if (method_matches(it->method, request.method) && pattern_matches(it->pattern, request.path, request.captures)) {
          handler = it->handler;
          break;
        }
      }
    }
    if (!handler) return FakeResponse::json(Json{{"error", "no fake route for " + request.method + " " + request.path}}, 404);
    return handler(request);
  }

  // A plain body is handed to the library at once. A body in pieces is sent after this method
  // returns, so the provider holds the pieces and the token, and the request counts as in flight
  // until the provider is destroyed.
  void send(const httplib::Request& req, httplib::Response& res, FakeResponse answer, std::shared_ptr<void> token = {}) {
    if (answer.cut_connection) return cut(req, res);
    res.status = answer.status;
    for (auto& [name, value] : answer.headers) res.headers.emplace(name, value);
    if (answer.pieces.empty()) {
      res.set_content(answer.body, answer.content_type);
      return;
    }
    // The total becomes the announced length: a piece of 1024 bytes repeated 3 times adds 3072.
    std::size_t total = 0;
    for (const auto& piece : answer.pieces) total += piece.bytes.size() * piece.repeat;
    bool cut_after = answer.cut_after_pieces;
    auto pieces = std::make_shared<std::vector<BodyPiece>>(std::move(answer.pieces));
    // For a body meant to break off, one byte more than will be sent is announced: 3073 for 3072.
    // The client then sees a cut transfer rather than a complete one.
    res.set_content_provider(total + (cut_after ? 1 : 0), answer.content_type,
                             [this, pieces, cut_after, token](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               // The first call writes all the pieces, so a call at a later offset
                               // has nothing left to give. Returning false makes the library drop
                               // the connection.
                               if (offset != 0) return false;
                               for (const auto& piece : *pieces) {
                                 pause(piece.pause);
                                 for (std::size_t i = 0; i < piece.repeat; ++i)
                                   if (!sink.write(piece.bytes.data(), piece.bytes.size())) return false;
                               }
                               return !cut_after;
                             });
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    auto token = enter();
    FakeRequest request = record(req);
    if (auto scripted = take_script(request)) {
      pause(scripted->delay);
      // A stall cut short by the world's end: the routes' owners may already be gone.
      if (scripted->cut_connection || is_stopping()) return cut(req, res);
      // A script with neither a cut nor a status only delays: the request goes on to its normal
      // route.
      if (scripted->status) {
        FakeResponse answer;
        answer.status = *scripted->status;
        answer.body = scripted->body;
        answer.headers = scripted->headers;
        answer.content_type = scripted->content_type;
        return send(req, res, std::move(answer), token);
      }
    }
    send(req, res, answer_by_route(request), token);
  }
};

FakeWorld::FakeWorld() : impl_(std::make_unique<Impl>()) {
  // A client that hangs up mid-answer must not kill the test with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  add_to_no_proxy("no_proxy");
  add_to_no_proxy("NO_PROXY");

  TestCa ca = generate_test_ca();
  impl_->ca_pem = ca.ca_pem();
  impl_->ca_path = impl_->folder.path() / "test-ca.pem";
  {
    // The block closes the file, so the whole certificate is on disk before the path is given to a
    // client.
    std::ofstream out(impl_->ca_path, std::ios::binary);
    out << impl_->ca_pem;
  }

  impl_->server = std::make_unique<httplib::SSLServer>(ca.server_certificate.get(), ca.server_key.get());
  if (!impl_->server->is_valid()) throw std::runtime_error("fake world: TLS server not valid");
  auto& server = *impl_->server;
  server.set_tcp_nodelay(true);
  // A client loads its CA bundle between connecting and its first TLS byte: on a loaded
  // machine under the sanitizers that takes longer than the library's 5 s handshake limit.
  server.set_read_timeout(std::chrono::seconds(60));
  server.set_keep_alive_max_count(kKeepAliveRequests);
  // The library's 5 s to finish a handshake or read a request is too short for a client on a
  // loaded machine under the sanitizers: the connection would be closed under its feet.
  server.set_read_timeout(std::chrono::seconds(60));
  server.set_write_timeout(std::chrono::seconds(60));
  // Nor may a kept-alive connection be dropped while a loaded client prepares its next request.
  server.set_keep_alive_timeout(kPatientLimit.count());
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  // Replaces the library's own socket options, so address reuse has to be set here again.
  server.set_socket_options([this](int fd) {
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    impl_->listen_fd = fd;
  });
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); };
  // Each pattern accepts any path, leaving the real matching to handle(). HEAD requests also
  // arrive through Get but keep their own method name, so a route for "GET" doesn't match them.
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Patch(".*", handler);
  server.Delete(".*", handler);
  server.Options(".*", handler);

  // The system picks a free port, so several worlds can run side by side. Binding happens before
  // the listener thread starts, so the port is known when the constructor returns.
  impl_->port = server.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) throw std::runtime_error("fake world: cannot bind 127.0.0.1");
  // The library listens with a backlog of 5; bursts of parallel downloads need more.
  if (impl_->listen_fd >= 0) ::listen(impl_->listen_fd, kListenBacklog);
  impl_->listener = std::thread([this] { impl_->server->listen_after_bind(); });
  // stop() is ignored until the accept loop runs, so wait for it.
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeWorld::~FakeWorld() {
  {
    std::lock_guard guard(impl_->lock);
    // Has to be set before the signal: woken pauses check this flag and would otherwise go back to
    // sleep.
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  impl_->server->stop();
  // Comes after stop(), when no new connections are being accepted, and before the join, which
  // waits for the workers still holding open ones.
  shut_connections_on(impl_->port);
  // Once this returns no handler is running, so the state they use can be destroyed.
  if (impl_->listener.joinable()) impl_->listener.join();
}

int FakeWorld::port() const { return impl_->port; }
std::string FakeWorld::base_url() const { return "https://127.0.0.1:" + std::to_string(impl_->port); }
const std::filesystem::path& FakeWorld::ca_file() const { return impl_->ca_path; }
std::string FakeWorld::ca_pem() const { return impl_->ca_pem; }

void FakeWorld::route(std::string method, std::string pattern, RouteHandler handler) {
  std::lock_guard guard(impl_->lock);
  impl_->routes.push_back({std::move(method), std::move(pattern), std::move(handler)});
}

void FakeWorld::script(std::string method, std::string pattern, Scripted scripted) {
  std::lock_guard guard(impl_->lock);
  impl_->scripts.push_back({std::move(method), std::move(pattern), std::move(scripted)});
}

void FakeWorld::clear_scripts() {
  std::lock_guard guard(impl_->lock);
  impl_->scripts.clear();
}

// Returns a copy, so the caller can walk it while new requests are being logged.
std::vector<FakeRequest> FakeWorld::requests() const {
  std::lock_guard guard(impl_->lock);
  return impl_->log;
}

// Compares the raw path exactly: no patterns, no decoding, and the query is left out.
std::vector<FakeRequest> FakeWorld::requests_to(std::string_view path) const {
  std::lock_guard guard(impl_->lock);
  std::vector<FakeRequest> found;
  for (const auto& r : impl_->log)
    if (r.path == path) found.push_back(r);
  return found;
}

std::optional<FakeRequest> FakeWorld::last_request_to(std::string_view path) const {
  auto found = requests_to(path);
  if (found.empty()) return std::nullopt;
  return found.back();
}

// Counts everything logged since the last clear_requests(), including requests that came before
// this call. The predicate runs with the mutex held, so it counts in place; calling requests_to()
// there would lock twice. Returns false if the time runs out first.
bool FakeWorld::wait_for_requests(std::string_view path, std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock guard(impl_->lock);
  return impl_->changed.wait_for(guard, timeout, [&] {
    return static_cast<std::size_t>(std::ranges::count_if(impl_->log, [&](const FakeRequest& r) { return r.path == path; })) >=
           count;
  });
}

void FakeWorld::clear_requests() {
  std::lock_guard guard(impl_->lock);
  impl_->log.clear();
}

// Changes the environment of the whole process and overwrites values already set. Child processes
// started afterwards inherit it, so call it before the code under test reads these variables.
void FakeWorld::export_environment() const {
  ::setenv("ORVELLE_TEST_CA_FILE", impl_->ca_path.c_str(), 1);
  for (const char* variable : kServiceUrlVariables) ::setenv(variable, base_url().c_str(), 1);
  ::setenv("ORVELLE_TEST_MODRINTH_FILE_HOST", "127.0.0.1", 1);
  ::setenv("ORVELLE_API_URL", base_url().c_str(), 1);
}

int FakeWorld::requests_in_flight() const { return impl_->in_flight.load(); }
int FakeWorld::max_requests_in_flight() const { return impl_->max_in_flight.load(); }
// Starts again from the requests still running rather than zero, since they are part of the next
// maximum.
void FakeWorld::reset_max_requests_in_flight() { impl_->max_in_flight = impl_->in_flight.load(); }

// Binds to port 0 to be given a free port, then closes the socket without ever listening.
// Connections to that port are refused as long as nothing else takes it; the number is not
// reserved.
int closed_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    throw std::runtime_error("closed_loopback_port: no loopback socket");
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace orvelle::testkit
