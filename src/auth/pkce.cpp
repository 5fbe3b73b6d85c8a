// The Microsoft OAuth client's settings, the PKCE pair, the state value and the
// authorisation address.
#include <curl/curl.h>

#include <memory>

#include "auth/microsoft.hpp"
#include "core/build_settings.hpp"
#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/text.hpp"

namespace orvelle {
namespace {

constexpr std::string_view kAuthorizePath = "/consumers/oauth2/v2.0/authorize";
constexpr std::string_view kTokenPath = "/consumers/oauth2/v2.0/token";
constexpr std::size_t kVerifierBytes = 32;
constexpr std::size_t kStateBytes = 16;

// The parser's message when the address is not a URL.
std::optional<std::string> url_problem(const std::string& address) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url) return std::string("mémoire insuffisante");
  // The flag lets through schemes libcurl cannot transfer, so the address is checked for its form,
  // not for whether this libcurl supports it.
  CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, address.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (code != CURLUE_OK) return std::string(curl_url_strerror(code)) + ": " + address;
  return std::nullopt;
}

}  // namespace

// All three addresses are parsed before the client is returned, so a malformed configured host
// ends as microsoft_auth_failed before any request or browser address is built from it.
Result<OAuthClient> oauth_client(const AuthConfig& config) {
  std::string host = without_trailing_slashes(settings_of_build::microsoft_url());
  OAuthClient client{host + std::string(kAuthorizePath), host + std::string(kTokenPath),
                     "http://localhost:" + std::to_string(config.redirect_port), config.client_id};
  for (const std::string* address : {&client.authorize_url, &client.token_url, &client.redirect_uri})
    if (auto problem = url_problem(*address)) return std::unexpected(microsoft_auth_error(*problem));
  return client;
}

std::string pkce_challenge(std::string_view verifier) { return base64url_encode(sha256(verifier)); }

PkcePair make_pkce_pair() {
  // 32 bytes are 256 bits, which at 6 bits a character make 43 characters, the shortest verifier
  // PKCE allows. Fewer bytes would fall below that minimum.
  std::string verifier = base64url_encode(random_bytes(kVerifierBytes));
  // Computed before the verifier is moved into the result.
  std::string challenge = pkce_challenge(verifier);
  return {std::move(verifier), std::move(challenge)};
}

// 128 random bits become 22 characters.
std::string make_state() { return base64url_encode(random_bytes(kStateBytes)); }

// Only the challenge goes into the address; the caller keeps the verifier for exchange_code, which
// sends it with the code. The redirect_uri comes from the same client in both places, as OAuth
// requires the two to match.
std::string authorization_url(const OAuthClient& client, const PkcePair& pkce, const std::string& state) {
  return client.authorize_url + "?" +
         form_encode_pairs({{"response_type", "code"},
                            {"client_id", client.client_id},
                            {"state", state},
                            {"code_challenge", pkce.challenge},
                            {"code_challenge_method", "S256"},
                            {"redirect_uri", client.redirect_uri},
                            {"scope", std::string(kScopes)}});
}

}  // namespace orvelle
