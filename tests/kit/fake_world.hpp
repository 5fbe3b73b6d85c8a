// The fake outside world: one loopback HTTPS server, trusted through a CA made at start,
// that stands in for every outside service. Services keep apart by path; each adds its
// routes with `route` (see fake_community.hpp), tests bend any of them with `script`, and
// every request is recorded.
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace orvelle::testkit {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

struct FakeRequest {
  std::string method;
  std::string path;   // as sent, still percent-encoded, without the query
  std::string query;  // the raw text after "?", empty when there is none
  HeaderPairs params;   // the query's pairs, form-decoded, in order
  HeaderPairs headers;  // as received
  std::string body;
  std::map<std::string, std::string> captures;  // the route's {name} segments, percent-decoded
  int remote_port = 0;  // the client's side of the connection: equal ports, one kept-alive connection

  // First header or query parameter of that name (headers without regard to case).
  std::optional<std::string> header(std::string_view name) const;
  // The body as a JSON object, if it is one.
  std::optional<Json> json_object() const;
  // An "Authorization: Bearer <token>" with a token.
  bool has_bearer() const {
    auto value = header("Authorization");
    return value && value->starts_with("Bearer ") && value->size() > 7;
  }
  std::optional<std::string> param(std::string_view name) const;
  std::string target() const;  // path, and "?" with the query when there is one
};

// A part of a body sent on its own after a pause: stalls, slow and huge answers.
struct BodyPiece {
  std::string bytes;
  std::size_t repeat = 1;
  std::chrono::milliseconds pause{0};
};

struct FakeResponse {
  int status = 200;
  HeaderPairs headers;
  std::string body;
  std::string content_type = "application/json";
  std::vector<BodyPiece> pieces;  // sent instead of `body` when not empty
  bool cut_connection = false;    // close the connection without any answer
  bool cut_after_pieces = false;  // announce one byte more than the pieces, then close

  static FakeResponse json(const Json& value, int status = 200);
  static FakeResponse text(std::string body, int status = 200, std::string content_type = "text/plain");
  static FakeResponse redirect(std::string location, int status = 302);
};

using RouteHandler = std::function<FakeResponse(const FakeRequest&)>;

// Overrides a route (or a path without one) for its next `times` requests, or always.
struct Scripted {
  std::optional<int> status;  // none: after the delay, the route's own handler answers
  std::string body;
  HeaderPairs headers;
  std::chrono::milliseconds delay{0};
  bool cut_connection = false;
  std::optional<int> times;  // none: always
  std::string content_type = "application/json";
};

class FakeWorld {
 public:
  // Listens on 127.0.0.1 at an ephemeral port; the CA goes to a fresh temporary folder.
  FakeWorld();
  ~FakeWorld();
  FakeWorld(const FakeWorld&) = delete;
  FakeWorld& operator=(const FakeWorld&) = delete;

  int port() const;
  std::string base_url() const;  // "https://127.0.0.1:PORT"
  const std::filesystem::path& ca_file() const;
  std::string ca_pem() const;

  // `method` is a method name or "*"; `pattern` an exact path, or segments where "{name}"
  // matches one segment and a final "*" the rest. The latest matching route answers.
  void route(std::string method, std::string pattern, RouteHandler handler);
  void script(std::string method, std::string pattern, Scripted scripted);
  void clear_scripts();

  std::vector<FakeRequest> requests() const;
  std::vector<FakeRequest> requests_to(std::string_view path) const;  // exact path, any query
  std::optional<FakeRequest> last_request_to(std::string_view path) const;
  // Waits until `count` requests reached `path`; false when the time ran out first.
  bool wait_for_requests(std::string_view path, std::size_t count, std::chrono::milliseconds timeout) const;
  void clear_requests();

  // Requests being answered right now (a streamed body counts until its last byte), and
  // the most seen at once since the last reset.
  int requests_in_flight() const;
  int max_requests_in_flight() const;
  void reset_max_requests_in_flight();

  // Points the test-hooks build at this world: ORVELLE_TEST_CA_FILE, every
  // ORVELLE_TEST_*_URL, the file host and ORVELLE_API_URL. Call it before making any
  // HttpClient: a client reads the trusted CA when it is made.
  void export_environment() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A loopback port where nothing listens (bound, then released).
int closed_loopback_port();

}  // namespace orvelle::testkit
