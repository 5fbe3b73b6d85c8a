/*
 * Sends one request to the community API and turns the outcome into a JSON value or a network
 * error. A public entry picks the parser; the shared sender then builds a client, streams the body
 * up to the answer's bound, sorts out failures and refusals, and parses last. Nothing is kept
 * between requests. The other functions work on values alone, for callers preparing a request or
 * handling its answer.
 */
#include "community/community_api.hpp"

#include <algorithm>
#include <cctype>

#include "core/http_client.hpp"
#include "core/json_record.hpp"
#include "core/text.hpp"

namespace orvelle {
namespace {

constexpr std::string_view kContentImagesPrefix = "/content/images/";
constexpr std::string_view kUnreachable = "API Orvelle injoignable: ";
constexpr std::string_view kUnexpected = "réponse API Orvelle inattendue: ";
constexpr std::string_view kRefusedSlug = "identifiant d'article refusé: ";
constexpr std::string_view kAnswerTooLarge = "réponse API Orvelle trop volumineuse sur {path} : plus de {bytes} octets, la limite de cette réponse";
// The answer may hold at most 127 levels of arrays and objects.
constexpr std::size_t kMaxAnswerDepth = 127;

// Not the shared builder: no user agent, and no limit but the caller's deadline.
HttpClient plain_client(const ApiRequest& request) {
  HttpClientOptions options;
  options.user_agent = std::nullopt;
  options.connect_timeout = std::chrono::milliseconds(0);  // libcurl's own default
  options.idle_read_timeout = std::nullopt;
  options.overall_timeout = request.deadline;
  return HttpClient(std::move(options));
}

HttpRequest http_request_of(const std::string& base, const ApiRequest& request) {
  HttpRequest http;
  http.method = request.method;
  http.url = base + request.path;
  if (request.token) http.headers.emplace_back("Authorization", "Bearer " + *request.token);
  if (request.body) {
    http.headers.emplace_back("Content-Type", "application/json");
    http.body = write_json_compact(*request.body);
  }
  return http;
}

std::string status_text(long status) { return std::to_string(status) + " " + std::string(reason_phrase(status)); }

}  // namespace

std::string api_base(const AuthConfig& config) {
  // A base of "host//" gives "host", and one made of slashes alone gives an empty text.
  std::string base = config.api_base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::expected<Json, std::string> parse_api_answer(std::string_view body, const AnswerBound& bound) {
  return parse_json_strict(body, {.max_depth = kMaxAnswerDepth, .max_values = bound.values});
}

std::expected<Json, std::string> parse_generic_api_answer(std::string_view body, const AnswerBound& bound) {
  return parse_json_strict(body, {.max_depth = kMaxAnswerDepth, .max_values = bound.values, .last_duplicate_wins = true});
}

namespace {

std::string too_large_detail(const ApiRequest& request) {
  std::string text(kAnswerTooLarge);
  // 6 and 7 are the lengths of the placeholders and must follow the template. If a placeholder
  // were absent from it, `find` would give npos and `replace` would throw.
  text.replace(text.find("{path}"), 6, request.path);
  text.replace(text.find("{bytes}"), 7, std::to_string(request.bound.bytes));
  return text;
}

// Both public entries end here and differ only in `parse`. Failures of the transfer are sorted
// first, then refusals by status, so a body is parsed only after a 2xx status.
Result<Json> send_api_request(const AuthConfig& config, const ApiRequest& request,
                              std::expected<Json, std::string> (*parse)(std::string_view, const AnswerBound&)) {
  auto started = std::chrono::steady_clock::now();
  HttpClient client = plain_client(request);
  // Read up to the answer's bound and no further: the rest never reaches memory.
  std::string body;
  bool too_large = false;
  auto answer = client.send_streamed(http_request_of(api_base(config), request), [&](std::string_view chunk) {
    // A chunk that would pass the bound is dropped whole, and false stops the transfer. With a
    // bound of 65,536, 65,000 bytes held and 1,000 arriving, 66,000 is too many; landing exactly
    // on 65,536 is accepted.
    too_large = body.size() + chunk.size() > request.bound.bytes;
    if (!too_large) body.append(chunk);
    return !too_large;
  });
  auto too_late = [&] { return request.deadline && std::chrono::steady_clock::now() - started >= *request.deadline; };

  if (!answer) {
    // Tested first, because a transfer cut off by the deadline would otherwise be reported as an
    // unreachable API.
    if (too_late()) return std::unexpected(network_error(request.slow_detail));
    // Only a 2xx answer is blamed on its size; for a refusal the status is the more useful cause.
    if (long status = client.answer_status(); too_large && status >= 200 && status <= 299)
      return std::unexpected(network_error(too_large_detail(request)));
    else if (too_large)
      // A refusal too long to read: the status still speaks.
      return std::unexpected(
          network_error("API Orvelle a répondu " + status_text(status) + " sur " + request.path + ": "));
    if (auto status = client.failed_answer_status(); status && (*status < 200 || *status > 299))
      // A refusal whose body could not be read: the status still speaks.
      return std::unexpected(
          network_error("API Orvelle a répondu " + status_text(*status) + " sur " + request.path + ": "));
    // A status arrived, so the API was reached and the answer is what failed. Without one, the API
    // counts as unreachable.
    if (client.failed_answer_status())
      return std::unexpected(network_error(std::string(kUnexpected) + answer.error()));
    return std::unexpected(network_error(std::string(kUnreachable) + answer.error()));
  }
  // A refusal's body is quoted in the detail without being parsed; the streaming above has already
  // kept it within the bound.
  if (answer->status < 200 || answer->status > 299)
    return std::unexpected(network_error("API Orvelle a répondu " + status_text(answer->status) + " sur " +
                                         request.path + ": " + utf8_lossy(body)));
  auto value = parse(body, request.bound);
  // Parsing takes time too, and a value ready only after the deadline is dropped. Being late also
  // outranks a parse error.
  if (too_late()) return std::unexpected(network_error(request.slow_detail));
  if (!value) return std::unexpected(network_error(std::string(kUnexpected) + value.error()));
  return std::move(*value);
}

}  // namespace

Result<Json> api_request(const AuthConfig& config, const ApiRequest& request) {
  return send_api_request(config, request, parse_generic_api_answer);
}

Result<Json> api_request_record(const AuthConfig& config, const ApiRequest& request) {
  return send_api_request(config, request, parse_api_answer);
}

void rewrite_content_image_paths(Json& value, std::string_view base) {
  if (value.is_array()) {
    for (auto& element : value) rewrite_content_image_paths(element, base);
    return;
  }
  if (!value.is_object()) return;
  for (auto& [name, member] : value.items()) {
    if ((name == "image" || name == "src") && member.is_string()) {
      const auto& text = member.get_ref<const std::string&>();
      if (text.starts_with(kContentImagesPrefix)) {
        member = std::string(base) + text;
        continue;
      }
    }
    // Also reached by an `image` that is an object, whose own members are then searched. Scalars
    // return at once.
    rewrite_content_image_paths(member, base);
  }
}

Result<std::string> validate_article_slug(const std::string& slug) {
  bool valid = !slug.empty();
  // The unsigned type keeps bytes above 0x7F from reaching isalnum as negative numbers, and the
  // 0x80 test refuses them whatever the locale. "saison-3" passes; "été" and "a/b" do not.
  for (unsigned char c : slug)
    if (!(std::isalnum(c) && c < 0x80) && c != '-') valid = false;
  if (!valid) return std::unexpected(invalid_session_error_owned(std::string(kRefusedSlug) + slug));
  return slug;
}

Json sorted_members(const Json& value) {
  if (value.is_array()) {
    Json list = Json::array();
    // Arrays keep their order; only the objects inside them are sorted.
    for (const auto& element : value) list.push_back(sorted_members(element));
    return list;
  }
  if (!value.is_object()) return value;
  std::vector<std::pair<std::string, const Json*>> members;
  for (const auto& [name, member] : value.items()) members.emplace_back(name, &member);
  // std::string compares by unsigned byte, so "Zone" comes before "auteur".
  std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Json object = Json::object();
  for (const auto& [name, member] : members) object[name] = sorted_members(*member);
  return object;
}

// The pointer leads into `value`, which must outlive it; RecordReader holds on to it between
// reads.
Decoded<const Json*> record_object(const Json& value, std::string_view record) {
  if (!value.is_object()) return std::unexpected(json_detail::type_mismatch(record, value));
  return &value;
}

}  // namespace orvelle
