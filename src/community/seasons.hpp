// Player search for the article editor, and the settings and publication of a season.
#pragma once
#include <cstdint>
#include <string>

#include "core/app_context.hpp"
#include "core/json.hpp"

namespace orvelle {

Result<Json> search_players(AppContext& ctx, const std::string& query);
Status set_season_settings(AppContext& ctx, std::uint32_t season, const Json& settings);
Status set_season_published(AppContext& ctx, std::uint32_t season, bool published);

}  // namespace orvelle
