// The staff request helper: one authenticated request to the community API whose every
// failure becomes an operation failure, in the server's own words when it gives some.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "core/auth_config.hpp"
#include "core/command_error.hpp"
#include "core/http_client.hpp"
#include "core/json.hpp"

namespace orvelle {

inline constexpr std::string_view kAdminUnreachable = "Serveur Orvelle injoignable.";
inline constexpr std::string_view kAdminUnexpectedAnswer = "Réponse du serveur inattendue.";

struct RequestBody {
  enum class Kind { none, json, jar, raw };

  Kind kind = Kind::none;
  Json json;          // Kind::json
  std::string bytes;  // Kind::jar and Kind::raw

  static RequestBody none() { return {}; }
  static RequestBody of_json(Json value) { return {Kind::json, std::move(value), {}}; }
  static RequestBody jar(std::string bytes) { return {Kind::jar, nullptr, std::move(bytes)}; }
  static RequestBody raw(std::string bytes) { return {Kind::raw, nullptr, std::move(bytes)}; }
};

struct AdminRequest {
  std::string method = "GET";  // GET, POST, PUT or DELETE
  std::string path;            // begins with "/", may hold a fixed query
  std::vector<std::pair<std::string, std::string>> query;
  RequestBody body;
  std::string token;
  AuthConfig config;  // for its API base address
};

// "Le serveur a répondu 502 Bad Gateway."
std::string status_sentence(long status);

// The HTTP request of a staff request; only the body's bytes move into it.
HttpRequest http_request_of(AdminRequest&& request);

// Blocks the calling task until the answer: the 2xx answer's JSON value, or an
// operation failure. Taken by value so that a body's bytes move on rather than being copied.
Result<Json> admin_request(AdminRequest request);

}  // namespace orvelle
