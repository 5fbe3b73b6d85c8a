// The interactive sign-in (browser, loopback redirect, code exchange) and the chain that
// turns Microsoft tokens into a stored account and a Minecraft session.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "auth/accounts.hpp"
#include "auth/microsoft.hpp"
#include "core/app_context.hpp"
#include "core/http_client.hpp"

namespace orvelle {

inline constexpr std::uint8_t kProgressTotal = 5;
inline constexpr std::string_view kProgressWaitingMicrosoft = "En attente de la connexion Microsoft";
inline constexpr std::string_view kProgressRestoring = "Restauration de la session";
inline constexpr std::string_view kProgressSwitching = "Changement de compte";
inline constexpr std::string_view kProgressXboxLive = "Connexion à Xbox Live";
inline constexpr std::string_view kProgressXsts = "Vérification du compte Xbox";
inline constexpr std::string_view kProgressMinecraft = "Connexion à Minecraft";
inline constexpr std::string_view kProgressProfile = "Récupération du profil";
inline constexpr std::string_view kProgressDone = "Connecté";

struct SignedInAccount {
  std::string uuid;
  std::string username;
  std::string access_token;
};

// "auth-progress" {completed, total 5, label}; a failed emission is ignored.
void emit_auth_progress(AppContext& ctx, std::uint8_t completed, std::string_view label);

// The chain's own client: no user agent, 20 s for each whole request.
HttpClient sign_in_http_client();

// Xbox Live, XSTS, Minecraft services and profile, then the account is stored (and made
// active). With progress on, "auth-progress" 1/5 to 5/5 go out on the way.
Result<SignedInAccount> complete_sign_in(AppContext& ctx, const MicrosoftTokens& tokens, bool progress);

// The whole interactive sign-in; on success the session holds the new Minecraft token.
Result<AccountSummary> login(AppContext& ctx);

// Ends the wait of a sign-in for its redirect (the sign-in then answers "cancelled"); a
// redirect already captured goes on to its end.
void cancel_login(AppContext& ctx);

}  // namespace orvelle
