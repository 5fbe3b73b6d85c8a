// The two token requests of the Microsoft identity platform: the authorisation code
// exchange and the refresh grant.
#include "auth/microsoft.hpp"

#include "auth/answers.hpp"
#include "auth/minecraft.hpp"
#include "core/encoding.hpp"
#include "core/http_client.hpp"
#include "core/json_record.hpp"

namespace orvelle {
namespace {

constexpr std::string_view kRefreshFailedPrefix = "[auth] échec du renouvellement de session: ";
constexpr std::string_view kRefreshRefusedDetail = "renouvellement refusé, compte conservé: ";
// The one refusal that says the refresh token itself is expired, revoked or unknown.
constexpr std::string_view kTokenRefused = "invalid_grant";

HttpClient oauth_http_client() {
  HttpClientOptions options;
  options.user_agent = std::nullopt;
  options.overall_timeout = sign_in_request_limit();
  options.follow_redirects = false;
  return HttpClient(options);
}

HttpResult post_token_request(const OAuthClient& client, const std::vector<std::pair<std::string, std::string>>& form) {
  HttpRequest request;
  request.method = "POST";
  request.url = client.token_url;
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
  request.body = form_encode_pairs(form);
  return oauth_http_client().send(request);
}

std::string status_text(long status) { return "HTTP " + std::to_string(status) + " " + std::string(reason_phrase(status)); }

std::string refused_text(const HttpResponse& response) {
  if (auto oauth = oauth_error_of(response.body))
    return "le serveur a renvoyé une erreur (" + status_text(response.status) + "): " + oauth->text;
  return "réponse inattendue du serveur de jetons (" + status_text(response.status) + ")";
}

}  // namespace

// A success answer (RFC 6749 section 5.1); the error says what is wrong without quoting it.
std::expected<TokenAnswer, std::string> decode_token_answer(std::string_view body) {
  auto doc = decode_answer_object(body);
  if (!doc) return std::unexpected(doc.error());
  auto access = required<std::string>(*doc, "access_token");
  if (!access) return std::unexpected(access.error());
  auto refresh = optional<std::string>(*doc, "refresh_token");
  if (!refresh) return std::unexpected(refresh.error());
  return TokenAnswer{std::move(*access), std::move(*refresh)};
}

// An error answer (RFC 6749 section 5.2): its "error" code and description, nothing else of the body.
std::optional<OAuthError> oauth_error_of(std::string_view body) {
  auto doc = decode_answer_object(body);
  if (!doc) return std::nullopt;
  auto error = required<std::string>(*doc, "error");
  if (!error) return std::nullopt;
  std::string text = *error;
  if (auto description = optional<std::string>(*doc, "error_description"); description && *description)
    text += ": " + **description;
  return OAuthError{std::move(*error), std::move(text)};
}

Result<MicrosoftTokens> tokens_of(TokenAnswer answer) {
  if (!answer.refresh_token) return std::unexpected(microsoft_auth_error(kNoRefreshTokenDetail));
  return MicrosoftTokens{std::move(answer.access_token), std::move(*answer.refresh_token)};
}

Result<TokenAnswer> exchange_code(const OAuthClient& client, const std::string& code, const std::string& verifier) {
  auto response = post_token_request(client, {{"grant_type", "authorization_code"},
                                              {"code", code},
                                              {"code_verifier", verifier},
                                              {"client_id", client.client_id},
                                              {"redirect_uri", client.redirect_uri}});
  if (!response) return std::unexpected(microsoft_auth_error("échec de la requête: " + response.error()));
  if (response->status < 200 || response->status > 299) return std::unexpected(microsoft_auth_error(refused_text(*response)));
  auto answer = decode_token_answer(response->body);
  if (!answer) return std::unexpected(microsoft_auth_error("réponse de jetons illisible: " + answer.error()));
  return std::move(*answer);
}

Result<MicrosoftTokens> refresh_microsoft_token(const AuthConfig& config, const std::string& refresh_token) {
  auto client = oauth_client(config);
  if (!client) return std::unexpected(client.error());
  auto response = post_token_request(
      *client, {{"grant_type", "refresh_token"}, {"refresh_token", refresh_token}, {"client_id", client->client_id}});
  // Only invalid_grant means the stored token is bad. An outage, a 5xx, a stray answer (a
  // proxy, a captive portal), a throttle or a refusal of the client or the request leave it
  // good: the caller keeps the account, and the player is told what happened.
  if (!response) return std::unexpected(network_error("échec de la requête: " + response.error()));
  bool success = response->status >= 200 && response->status <= 299;
  bool client_error = response->status >= 400 && response->status <= 499;
  if (response->status == 429) {
    write_stderr_line(std::string(kRefreshFailedPrefix) + refused_text(*response));
    auto retry_after = response->header("Retry-After");
    return std::unexpected(rate_limited_error(retry_after ? parse_retry_after(*retry_after) : std::nullopt));
  }
  if (auto oauth = oauth_error_of(response->body); client_error && oauth) {
    if (oauth->code != kTokenRefused)
      return std::unexpected(microsoft_auth_error(std::string(kRefreshRefusedDetail) + refused_text(*response)));
    write_stderr_line(std::string(kRefreshFailedPrefix) + refused_text(*response));
    return std::unexpected(command_error(CommandErrorKind::refresh_failed, kRefreshFailedMessage));
  }
  if (!success) return std::unexpected(network_error(refused_text(*response)));
  auto answer = decode_token_answer(response->body);
  if (!answer) return std::unexpected(network_error("réponse de jetons illisible: " + answer.error()));
  return tokens_of(std::move(*answer));
}

}  // namespace orvelle
