/*
 * Fetches the latest season winners and hands them on as a JSON array. The answer is decoded into
 * SeasonWinner records first and written out again from them, so only the members known here reach
 * the caller.
 */
#include "community/winners.hpp"

namespace orvelle {
namespace {

constexpr std::string_view kLatestWinnersPath = "/seasons/latest-winners?limit=";
// std::to_string promotes this small integer to int, so the path ends in the digit "5" and not in
// a character of that code.
constexpr std::uint8_t kLatestWinnersLimit = 5;

Decoded<SeasonWinner> decode_season_winner(const Json& value) {
  RecordReader r(value, "struct SeasonWinner");
  // The values fill the struct by position, so their order must follow the members of
  // SeasonWinner.
  SeasonWinner winner{r.required<std::int32_t>("seasonNumber"), r.optional<std::string>("name"),
                      r.required<std::string>("winnerUuid"), r.optional<std::string>("winnerUsername")};
  return r.finish(std::move(winner));
}

}  // namespace

Decoded<std::vector<SeasonWinner>> decode_latest_winners_response(const Json& value) {
  return list_answer(value, "struct LatestWinnersResponse", "winners", decode_season_winner);
}

Json season_winner_json(const SeasonWinner& winner) {
  // The four keys are written for every winner; the two optional members pass through or_null
  // instead of being left out.
  return Json{{"seasonNumber", winner.seasonNumber},
              {"name", or_null(winner.name)},
              {"winnerUuid", winner.winnerUuid},
              {"winnerUsername", or_null(winner.winnerUsername)}};
}

Result<Json> get_latest_winners(AppContext& ctx) {
  auto token = ctx.session.require_session();
  if (!token) return std::unexpected(token.error());
  auto path = std::string(kLatestWinnersPath) + std::to_string(kLatestWinnersLimit);
  auto winners = api_request_as<std::vector<SeasonWinner>>(ctx.config, {.path = std::move(path), .token = *token},
                                                           decode_latest_winners_response);
  if (!winners) return std::unexpected(winners.error());
  // Starts as an array so that an empty list of winners is still answered as [] and not as null.
  Json answer = Json::array();
  for (const auto& winner : *winners) answer.push_back(season_winner_json(winner));
  return answer;
}

}  // namespace orvelle
