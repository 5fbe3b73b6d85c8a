/*
 * Gathers what a launch needs, one step feeding the next. The settings give the game folder, the
 * renewed session gives the token used to fetch the modpack, and settings, modpack and token
 * together drive the installation. The first step that fails ends the sequence with its own error,
 * so a PreparedGame exists only when all of them have succeeded. The profile argument from the
 * page is read separately, before any of this.
 */
#include "game/preparation.hpp"

#include "auth/accounts.hpp"
#include "auth/flow.hpp"
#include "auth/microsoft.hpp"
#include "core/http_client.hpp"
#include "modpack/modpack.hpp"

namespace orvelle {
namespace {

constexpr std::string_view kNoStoredAccountDetail = "aucune session enregistrée";

struct Renewed {
  std::string uuid;
  std::string username;
  std::string access_token;
};

// The stored account signed in again through the whole chain, so the game gets a fresh
// token; without network (or when rate limited) the session in memory stands in.
Result<Renewed> renew_session(AppContext& ctx, const MinecraftProfile& profile) {
  auto stored = load_active_account(ctx);
  if (!stored) return std::unexpected(invalid_session_error(kNoStoredAccountDetail));
  // Token refresh and sign-in run inside one lambda so that a failure of either lands in the same
  // result, and the choice between giving up and falling back is made once below.
  auto renewed = [&]() -> Result<SignedInAccount> {
    auto tokens = refresh_microsoft_token(ctx.config, stored->refresh_token);
    if (!tokens) return std::unexpected(tokens.error());
    return complete_sign_in(ctx, *tokens, false);
  }();
  if (renewed) {
    // The shared session gets the new token too, so a later fallback finds this one rather than
    // the token it replaced.
    ctx.session.set_session(renewed->access_token);
    return Renewed{renewed->uuid, renewed->username, renewed->access_token};
  }
  auto kind = renewed.error().kind;
  // Only a failure that says nothing about the account itself may fall back. Any other error, such
  // as a refused refresh, is returned even if a token is still in memory.
  if (kind != CommandErrorKind::network && kind != CommandErrorKind::rate_limited) return std::unexpected(renewed.error());
  auto token = ctx.session.require_session();
  if (!token) return std::unexpected(token.error());
  // No sign-in answered here, so the identity is the one the caller passed in; only the token
  // comes from memory.
  return Renewed{profile.uuid, profile.username, *token};
}

}  // namespace

std::expected<MinecraftProfile, Json> read_profile_arg(std::string_view command, const Json& args) {
  ArgReader reader(command, args);
  auto member = reader.member("profile");
  if (!member) return std::unexpected(member.error());
  const Json& value = **member;
  if (value.is_object()) {
    auto uuid = value.find("uuid");
    auto username = value.find("username");
    // Presence is checked before type, and uuid before username: an empty object reports uuid,
    // while a null uuid next to a username is a type error and not a missing field.
    if (uuid == value.end()) return std::unexpected(reader.refusal("profile", "missing field `uuid`"));
    if (username == value.end()) return std::unexpected(reader.refusal("profile", "missing field `username`"));
    if (!uuid->is_string() || !username->is_string())
      return std::unexpected(reader.refusal("profile", "invalid type: expected a string"));
    return MinecraftProfile{uuid->get<std::string>(), username->get<std::string>()};
  }
  if (value.is_array()) {
    // The array form is positional, so its length must be exact: one element or three are refused,
    // and the message gives the number received.
    if (value.size() != 2) return std::unexpected(reader.refusal("profile", "invalid length " + std::to_string(value.size()) + ", expected struct MinecraftProfile with 2 elements"));
    if (!value[0].is_string() || !value[1].is_string())
      return std::unexpected(reader.refusal("profile", "invalid type: expected a string"));
    return MinecraftProfile{value[0].get<std::string>(), value[1].get<std::string>()};
  }
  return std::unexpected(reader.refusal("profile", "invalid type: expected struct MinecraftProfile"));
}

Result<PreparedGame> prepare_game(AppContext& ctx, const MinecraftProfile& profile) {
  Settings settings = load_settings(ctx.folders);
  auto folder = game_dir(ctx.folders, settings);
  if (!folder) return std::unexpected(folder.error());
  // Renewal comes before the modpack request because both that request and the installation send
  // the token.
  auto session = renew_session(ctx, profile);
  if (!session) return std::unexpected(session.error());
  auto modpack = fetch_modpack(ctx.config.api_base_url, session->access_token, *folder, settings.betaChannel);
  if (!modpack) return std::unexpected(modpack.error());

  auto progress = ProgressReporter::create(emit_game_progress(ctx.events));
  HttpClient client = build_http_client();
  auto plan = ensure_installed(InstallRequest{*folder, settings, *modpack, ctx.config.api_base_url, session->access_token},
                               client, *progress);
  if (!plan) return std::unexpected(plan.error());

  std::vector<std::string> mod_ids;
  for (const auto& mod : modpack->mods) mod_ids.push_back(mod.id);
  // Values are moved out only now, since the steps above still read the settings and the token.
  // The progress reporter goes along so that the caller can keep reporting on it.
  return PreparedGame{std::move(*plan),      std::move(settings), std::move(session->uuid),
                      std::move(session->username), std::move(session->access_token), std::move(progress),
                      std::move(mod_ids)};
}

}  // namespace orvelle
