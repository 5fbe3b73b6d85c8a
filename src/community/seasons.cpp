/*
 * Searches players and changes a season's settings or publication on the community API. Each call
 * first takes the session's token and returns that error before any request leaves. The search
 * goes through admin_request, so its failures are operation failures, while both season changes
 * share post_season and api_request.
 */
#include "community/seasons.hpp"

#include "community/articles.hpp"
#include "community/community_api.hpp"
#include "core/admin_request.hpp"

namespace orvelle {
namespace {

constexpr std::string_view kSearchPath = "/players/search";
constexpr std::string_view kSeasonsPathPrefix = "/seasons/";
constexpr std::string_view kSettingsSuffix = "/settings";

// Season changes go through the reading helper: any refusal is the network error.
Status post_season(AppContext& ctx, std::uint32_t season, std::string_view suffix, const Json& body) {
  auto token = ctx.session.require_session();
  if (!token) return std::unexpected(token.error());
  // For season 12 and kSettingsSuffix this gives "/seasons/12/settings".
  auto path = std::string(kSeasonsPathPrefix) + std::to_string(season) + std::string(suffix);
  auto answer = api_request(ctx.config, {.method = "POST", .path = std::move(path), .token = *token, .body = body});
  // Only success or failure matters here; the value the server answers is dropped.
  if (!answer) return std::unexpected(answer.error());
  return {};
}

}  // namespace

Result<Json> search_players(AppContext& ctx, const std::string& query) {
  auto token = ctx.session.require_session();
  if (!token) return std::unexpected(token.error());
  auto answer = admin_request(AdminRequest{.method = "GET",
                                           .path = std::string(kSearchPath),
                                           .query = {{"q", query}},
                                           .body = RequestBody::none(),
                                           .token = *token,
                                           .config = ctx.config});
  if (!answer) return std::unexpected(answer.error());
  if (answer->is_object() && answer->contains("players")) return sorted_members((*answer)["players"]);
  // A successful answer without "players" counts as no match, not as an error.
  return Json::array();
}

Status set_season_settings(AppContext& ctx, std::uint32_t season, const Json& settings) {
  return post_season(ctx, season, kSettingsSuffix, sorted_members(settings));
}

Status set_season_published(AppContext& ctx, std::uint32_t season, bool published) {
  return post_season(ctx, season, kPublicationSuffix, Json{{"published", published}});
}

}  // namespace orvelle
