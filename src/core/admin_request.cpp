#include "core/admin_request.hpp"

#include "core/encoding.hpp"
#include "core/http_client.hpp"
#include "core/json_record.hpp"
#include "core/text.hpp"

namespace orvelle {
namespace {

constexpr std::string_view kStatusSentence = "Le serveur a répondu {}.";
// One reading for successes and refusals: with a key given twice, the last one holds.
constexpr JsonParseOptions kAnswerReading{.last_duplicate_wins = true};

std::string status_text(long status) { return std::to_string(status) + " " + std::string(reason_phrase(status)); }

std::string request_url(const AdminRequest& request) {
  std::string url = request.config.api_base_url + request.path;
  if (request.query.empty()) return url;
  auto mark = url.find('?');
  if (mark == std::string::npos) url += '?';
  else if (mark + 1 < url.size() && url.back() != '&') url += '&';
  return url + form_encode_pairs(request.query);
}

}  // namespace

HttpRequest http_request_of(AdminRequest&& request) {
  HttpRequest http;
  http.method = request.method;
  http.url = request_url(request);
  http.headers.emplace_back("Authorization", "Bearer " + request.token);
  switch (request.body.kind) {
    case RequestBody::Kind::none: break;
    case RequestBody::Kind::json:
      http.headers.emplace_back("Content-Type", "application/json");
      http.body = write_json_compact(request.body.json);
      break;
    case RequestBody::Kind::jar:
      http.headers.emplace_back("Content-Type", "application/java-archive");
      http.body = std::move(request.body.bytes);
      break;
    case RequestBody::Kind::raw:
      http.headers.emplace_back("Content-Type", "application/octet-stream");
      http.body = std::move(request.body.bytes);
      break;
  }
  return http;
}

namespace {

// The server's own "error" text when the refusal carries one.
std::string refusal_message(long status, const std::string& body) {
  auto parsed = parse_json_strict(body, kAnswerReading);
  if (parsed && parsed->is_object()) {
    auto it = parsed->find("error");
    if (it != parsed->end() && it->is_string()) return it->get<std::string>();
  }
  return status_sentence(status);
}

}  // namespace

std::string status_sentence(long status) {
  std::string sentence(kStatusSentence);
  return sentence.replace(sentence.find("{}"), 2, status_text(status));
}

Result<Json> admin_request(AdminRequest request) {
  HttpClient client = build_http_client();
  // Only the body's bytes move into the HTTP request; the path stays for the messages.
  auto answer = client.send(http_request_of(std::move(request)));
  std::string body;
  long status = 0;
  if (answer) {
    body = utf8_lossy(answer->body);
    status = answer->status;
  } else if (auto answered = client.failed_answer_status()) {
    // The server did answer; a body that could not be read counts as empty.
    status = *answered;
  } else {
    return std::unexpected(fail_with_string_detail(kAdminUnreachable, request.path + " : " + answer.error()));
  }
  if (status < 200 || status > 299) {
    std::string message = refusal_message(status, body);
    // Players who are not staff meet 403 on every refresh of the staff screens: stay silent.
    if (status == 403) return std::unexpected(CommandError{CommandErrorKind::operation_failed, std::move(message)});
    return std::unexpected(
        fail_owned_with_detail(std::move(message), request.path + " : " + status_text(status) + " " + body));
  }

  auto value = parse_json_strict(body, kAnswerReading);
  if (!value) return std::unexpected(fail_with_string_detail(kAdminUnexpectedAnswer, request.path + " : " + value.error()));
  return std::move(*value);
}

}  // namespace orvelle
