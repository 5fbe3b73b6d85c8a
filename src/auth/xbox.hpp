// Xbox Live user authentication and XSTS authorisation, the first two steps of the chain
// from a Microsoft access token to a Minecraft session.
#pragma once
#include <string>
#include <string_view>

#include "core/command_error.hpp"
#include "core/http_client.hpp"

namespace orvelle {

inline constexpr std::string_view kXboxLiveFailedMessage = "Impossible de contacter Xbox Live. Réessayez plus tard.";
inline constexpr std::string_view kXstsFailedMessage = "La vérification de votre compte Xbox a échoué.";
// The Xbox error code of an account without an Xbox profile.
inline constexpr std::string_view kNoXboxAccountCode = "2148916233";
std::string no_xbox_account_message();

struct XboxToken {
  std::string token;
  std::string user_hash;
};

// The answer of both Xbox calls; the error is the detail for standard error.
std::expected<XboxToken, std::string> decode_xbl_response(const HttpResponse& response);

Result<XboxToken> xbox_live_authenticate(HttpClient& client, const std::string& microsoft_access_token);
Result<XboxToken> xsts_authorize(HttpClient& client, const std::string& xbox_live_token);

// "[auth] échec XSTS: {detail}" on stderr; kind xsts_failed.
CommandError xsts_error(std::string_view detail);

}  // namespace orvelle
