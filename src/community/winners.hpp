// The winners of the latest seasons, for the home screen.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "community/community_api.hpp"
#include "core/app_context.hpp"

namespace orvelle {

struct SeasonWinner {
  std::int32_t seasonNumber = 0;
  std::optional<std::string> name;
  std::string winnerUuid;
  std::optional<std::string> winnerUsername;
};

Decoded<std::vector<SeasonWinner>> decode_latest_winners_response(const Json& value);
Json season_winner_json(const SeasonWinner& winner);

Result<Json> get_latest_winners(AppContext& ctx);

}  // namespace orvelle
