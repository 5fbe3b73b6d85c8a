/*
 * Exchanges a Microsoft access token for an Xbox Live token, then that token for an XSTS one. Both
 * calls post JSON through post_json and read the answer with decode_xbl_response, so they accept
 * the same shape and return the same XboxToken. The caller runs xbox_live_authenticate first and
 * passes its token to xsts_authorize. Failures write their detail to standard error and give the
 * player a fixed message, except for an account without an Xbox profile, which has its own kind
 * and message and writes nothing.
 */
#include "auth/xbox.hpp"

#include <curl/curl.h>

#include <memory>

#include "auth/answers.hpp"
#include "core/build_settings.hpp"
#include "core/json_record.hpp"
#include "core/text.hpp"

namespace orvelle {
namespace {

constexpr std::string_view kUserAuthenticatePath = "/user/authenticate";
constexpr std::string_view kXstsAuthorizePath = "/xsts/authorize";
constexpr std::string_view kXboxLivePrefix = "[auth] échec Xbox Live: ";
constexpr std::string_view kXstsPrefix = "[auth] échec XSTS: ";
constexpr std::string_view kNoXboxAccountTemplate = "Ce compte Microsoft n'a pas de profil Xbox associé. Créez-en un sur {} puis réessayez.";
constexpr std::string_view kNoUserHash = "aucun user hash (uhs) dans la réponse";

// Gives the host alone, without scheme, port or path. An address that curl cannot parse, for
// instance one without a scheme, gives an empty string.
std::string host_of(const std::string& address) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  char* host = nullptr;
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK ||
      curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
    return {};
  std::string out(host);
  // curl allocates the host text, so it is copied first and then released with curl's own
  // function.
  curl_free(host);
  return out;
}

HttpResult post_json(HttpClient& client, std::string url, const Json& body) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  request.body = write_json_compact(body);
  return with_unread_refusal_body(client, client.send(request));
}

std::expected<XboxToken, std::string> xbl_from_json(const Json& doc) {
  auto token = required<std::string>(doc, "Token");
  if (!token) return std::unexpected(token.error());
  auto claims = required<Json>(doc, "DisplayClaims");
  if (!claims) return std::unexpected(claims.error());
  if (!claims->is_object()) return std::unexpected(json_detail::type_mismatch("struct XblDisplayClaims", *claims));
  auto xui = required<Json>(*claims, "xui");
  if (!xui) return std::unexpected(xui.error());
  if (!xui->is_array()) return std::unexpected(json_detail::type_mismatch("a sequence", *xui));
  std::vector<std::string> hashes;
  // Every entry must be an object with a "uhs" text, though only the first hash is used: one
  // malformed entry refuses the whole answer.
  for (const auto& entry : *xui) {
    if (!entry.is_object()) return std::unexpected(json_detail::type_mismatch("struct XblXui", entry));
    auto uhs = required<std::string>(entry, "uhs");
    if (!uhs) return std::unexpected(uhs.error());
    hashes.push_back(std::move(*uhs));
  }
  // An empty "xui" list is well formed but useless. It gets this exact text, which
  // decode_xbl_response recognises.
  if (hashes.empty()) return std::unexpected(std::string(kNoUserHash));
  return XboxToken{std::move(*token), std::move(hashes.front())};
}

CommandError xbox_live_error(std::string_view detail) {
  write_stderr_line(std::string(kXboxLivePrefix) + std::string(detail));
  return command_error(CommandErrorKind::xbox_live_failed, kXboxLiveFailedMessage);
}

}  // namespace

std::string no_xbox_account_message() {
  std::string text(kNoXboxAccountTemplate);
  // Replaces the two characters of "{}", which must stay in the template: without it, replace
  // would throw.
  text.replace(text.find("{}"), 2, settings_of_build::xbox_site_domain());
  return text;
}

std::expected<XboxToken, std::string> decode_xbl_response(const HttpResponse& response) {
  // Any status outside 200 to 299 fails before the JSON is looked at, with the body kept in the
  // detail: a 503 gives "HTTP 503", the reason phrase, then the body.
  if (response.status < 200 || response.status > 299)
    return std::unexpected("HTTP " + std::to_string(response.status) + " " + std::string(reason_phrase(response.status)) +
                           ": " + utf8_lossy(response.body));
  auto doc = decode_answer_object(response.body);
  if (!doc) return std::unexpected("réponse inattendue: " + doc.error());
  auto decoded = xbl_from_json(*doc);
  // The missing hash is told apart by comparing its text and goes through without the prefix for
  // an unexpected answer; every other decoding error gets that prefix.
  if (!decoded && decoded.error() != kNoUserHash) return std::unexpected("réponse inattendue: " + decoded.error());
  return decoded;
}

CommandError xsts_error(std::string_view detail) {
  write_stderr_line(std::string(kXstsPrefix) + std::string(detail));
  return command_error(CommandErrorKind::xsts_failed, kXstsFailedMessage);
}

Result<XboxToken> xbox_live_authenticate(HttpClient& client, const std::string& microsoft_access_token) {
  // Trailing slashes are removed so that the path, which begins with one, does not end up with
  // two.
  std::string base = without_trailing_slashes(settings_of_build::xbox_user_url());
  Json properties = Json::object();
  properties["AuthMethod"] = "RPS";
  // Derived from the configured address, so the site name follows the host that is really called.
  properties["SiteName"] = host_of(base);
  properties["RpsTicket"] = "d=" + microsoft_access_token;
  Json body = Json::object();
  body["Properties"] = properties;
  body["RelyingParty"] = settings_of_build::xbox_relying_party();
  body["TokenType"] = "JWT";

  auto response = post_json(client, base + std::string(kUserAuthenticatePath), body);
  if (!response) return std::unexpected(xbox_live_error(response.error()));
  auto decoded = decode_xbl_response(*response);
  if (!decoded) return std::unexpected(xbox_live_error(decoded.error()));
  return std::move(*decoded);
}

Result<XboxToken> xsts_authorize(HttpClient& client, const std::string& xbox_live_token) {
  Json properties = Json::object();
  properties["SandboxId"] = "RETAIL";
  // The token from xbox_live_authenticate, sent as a list of one.
  properties["UserTokens"] = Json::array({xbox_live_token});
  Json body = Json::object();
  body["Properties"] = properties;
  body["RelyingParty"] = settings_of_build::minecraft_relying_party();
  body["TokenType"] = "JWT";

  auto response =
      post_json(client, without_trailing_slashes(settings_of_build::xsts_url()) + std::string(kXstsAuthorizePath), body);
  if (!response) return std::unexpected(xsts_error(response.error()));
  // Handled before decode_xbl_response, which would turn a 401 into a plain HTTP error and lose
  // the case of the missing profile.
  if (response->status == 401) {
    std::string text = utf8_lossy(response->body);
    // The code is searched for in the raw text, so the body need not be valid JSON and the code
    // may stand in it as a number or a string.
    if (text.find(kNoXboxAccountCode) != std::string::npos)
      return std::unexpected(command_error(CommandErrorKind::xsts_no_xbox_account, no_xbox_account_message()));
    return std::unexpected(xsts_error("401: " + text));
  }
  auto decoded = decode_xbl_response(*response);
  if (!decoded) return std::unexpected(xsts_error(decoded.error()));
  return std::move(*decoded);
}

}  // namespace orvelle
