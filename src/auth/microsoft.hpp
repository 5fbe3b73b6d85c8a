// The Microsoft identity platform as a public OAuth 2.0 client: the authorisation address
// with PKCE and a state value, the code exchange and the refresh grant.
#pragma once
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/auth_config.hpp"
#include "core/command_error.hpp"

namespace orvelle {

inline constexpr std::string_view kMicrosoftFailedMessage =
    "La connexion avec votre compte Microsoft a échoué. Réessayez.";
inline constexpr std::string_view kCancelledMessage = "Connexion annulée.";
inline constexpr std::string_view kRefreshFailedMessage = "Impossible de renouveler votre session. Reconnectez-vous.";
inline constexpr std::string_view kNoRefreshTokenDetail = "aucun refresh_token retourné (scope offline_access manquant ?)";
inline constexpr std::string_view kScopes = "XboxLive.signin offline_access";

// Each request of the sign-in (token requests and the chain) ends after 20 s, so a stalled
// service cannot hold the sign-in, the renewal or a game operation; tests may shorten it.
std::chrono::milliseconds sign_in_request_limit();

// "[auth] échec Microsoft OAuth: {detail}" on stderr; kind microsoft_auth_failed.
CommandError microsoft_auth_error(std::string_view detail);
CommandError login_cancelled_error();

struct OAuthClient {
  std::string authorize_url;  // {host}/consumers/oauth2/v2.0/authorize
  std::string token_url;      // {host}/consumers/oauth2/v2.0/token
  std::string redirect_uri;   // http://localhost:{port}, no trailing slash
  std::string client_id;
};
Result<OAuthClient> oauth_client(const AuthConfig& config);

struct PkcePair {
  std::string verifier;   // 32 random bytes, base64url without padding
  std::string challenge;  // base64url of the SHA-256 of the verifier's characters
};
PkcePair make_pkce_pair();
std::string pkce_challenge(std::string_view verifier);  // S256
std::string make_state();  // 16 random bytes, base64url without padding

std::string authorization_url(const OAuthClient& client, const PkcePair& pkce, const std::string& state);

struct MicrosoftTokens {
  std::string access_token;
  std::string refresh_token;
};

// A token endpoint's success answer; the refresh token is checked by the caller.
struct TokenAnswer {
  std::string access_token;
  std::optional<std::string> refresh_token;
};
// A success answer of the token endpoint; the error says what is wrong without quoting it.
std::expected<TokenAnswer, std::string> decode_token_answer(std::string_view body);
// An OAuth error answer: its "error" code, and the code with its description as said on
// stderr; nothing else of the body.
struct OAuthError {
  std::string code;
  std::string text;
};
std::optional<OAuthError> oauth_error_of(std::string_view body);
// The tokens of an answer; one without a refresh token is microsoft_auth_failed.
Result<MicrosoftTokens> tokens_of(TokenAnswer answer);

// The authorisation code for tokens; every failure is microsoft_auth_failed.
Result<TokenAnswer> exchange_code(const OAuthClient& client, const std::string& code, const std::string& verifier);
// The refresh grant. refresh_failed: the token endpoint refused the token itself
// (invalid_grant), the one answer after which the stored token is no good. Every other
// failure leaves it good: network when the token endpoint could not be reached or answered
// something other than an OAuth answer, rate_limited on 429, microsoft_auth_failed for any
// other OAuth refusal (the client, the request) or when no refresh token came back.
Result<MicrosoftTokens> refresh_microsoft_token(const AuthConfig& config, const std::string& refresh_token);

}  // namespace orvelle
