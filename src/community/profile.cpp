/*
 * Reads a player's profile from the API with the session's token and answers it as JSON.
 * get_orvelle_profile checks the session, sends the request and has decode_orvelle_profile build
 * typed records, nested down to seasons and their highlights. orvelle_profile_json then writes the
 * records out under the same key names. Defaults are applied while decoding, so the writing side
 * finds a value in each field that is not optional.
 */
#include "community/profile.hpp"

#include "core/encoding.hpp"

namespace orvelle {
namespace {

constexpr std::string_view kPlayersPathPrefix = "/players/";

// Five integers in a row filled by position: the order must follow SeasonHighlights, because the
// compiler cannot notice two of them exchanged.
Decoded<SeasonHighlights> decode_highlights(const Json& value) {
  RecordReader r(value, "struct SeasonHighlights");
  SeasonHighlights highlights{r.required<std::int32_t>("patron"), r.required<std::int32_t>("vetoWins"),
                              r.required<std::int32_t>("onBlock"), r.required<std::int32_t>("savedByVeto"),
                              r.required<std::int32_t>("votesReceived")};
  return r.finish(highlights);
}

Decoded<SeasonSummary> decode_season(const Json& value) {
  RecordReader r(value, "struct SeasonSummary");
  // Three kinds of field are read here. Required ones have no fallback, optional ones stay empty
  // and are later written as null, and defaulted ones get the value given, such as 0 for
  // playerCount. Changing a field's kind therefore changes what the reader of the JSON can
  // receive.
  SeasonSummary season{r.required<std::int32_t>("seasonNumber"),
                       r.optional<std::string>("name"),
                       r.required<std::string>("status"),
                       r.optional<std::int32_t>("finalPosition"),
                       r.required<bool>("eliminated"),
                       r.optional<std::int32_t>("eliminationEpisode"),
                       r.optional<std::string>("color"),
                       r.optional<std::string>("finishedDate"),
                       r.defaulted<std::int32_t>("playerCount", 0),
                       r.defaulted<std::int32_t>("episodeCount", 0),
                       r.defaulted<bool>("jury", false),
                       r.defaulted_record("highlights", decode_highlights, SeasonHighlights{})};
  return r.finish(std::move(season));
}

Decoded<PlayerStats> decode_stats(const Json& value) {
  RecordReader r(value, "struct PlayerStats");
  PlayerStats stats{r.required<std::int32_t>("seasonsPlayed"), r.required<std::int32_t>("wins")};
  return r.finish(stats);
}

// Writes absent optionals as null instead of leaving their keys out. A null finalPosition thus
// stays distinct from any number, whereas a playerCount of 0 may be either a received value or the
// default.
Json season_json(const SeasonSummary& season) {
  const auto& h = season.highlights;
  return Json{{"seasonNumber", season.seasonNumber},
              {"name", or_null(season.name)},
              {"status", season.status},
              {"finalPosition", or_null(season.finalPosition)},
              {"eliminated", season.eliminated},
              {"eliminationEpisode", or_null(season.eliminationEpisode)},
              {"color", or_null(season.color)},
              {"finishedDate", or_null(season.finishedDate)},
              {"playerCount", season.playerCount},
              {"episodeCount", season.episodeCount},
              {"jury", season.jury},
              {"highlights",
               Json{{"patron", h.patron},
                    {"vetoWins", h.vetoWins},
                    {"onBlock", h.onBlock},
                    {"savedByVeto", h.savedByVeto},
                    {"votesReceived", h.votesReceived}}}};
}

}  // namespace

Decoded<OrvelleProfile> decode_orvelle_profile(const Json& value) {
  RecordReader r(value, "struct OrvelleProfile");
  // The two defaults point in opposite directions: without the fields, panelAccess is false but
  // inActiveSeason is true. Both are bools side by side and filled by position, so exchanging the
  // lines would compile and swap their meaning.
  OrvelleProfile profile{r.required<std::string>("uuid"),
                         r.optional<std::string>("rank"),
                         r.defaulted<bool>("panelAccess", false),
                         r.defaulted<bool>("inActiveSeason", true),
                         r.list("seasons", decode_season),
                         r.required_record("stats", decode_stats)};
  return r.finish(std::move(profile));
}

Json orvelle_profile_json(const OrvelleProfile& profile) {
  // Starts as an explicit array, so a profile without seasons answers an empty list. The seasons
  // keep the order in which they were decoded.
  Json seasons = Json::array();
  for (const auto& season : profile.seasons) seasons.push_back(season_json(season));
  return Json{{"uuid", profile.uuid},
              {"rank", or_null(profile.rank)},
              {"panelAccess", profile.panelAccess},
              {"inActiveSeason", profile.inActiveSeason},
              {"seasons", std::move(seasons)},
              {"stats", Json{{"seasonsPlayed", profile.stats.seasonsPlayed}, {"wins", profile.stats.wins}}}};
}

Result<Json> get_orvelle_profile(AppContext& ctx, const std::string& uuid) {
  // Comes first so that without a session the error is returned before any request is built.
  auto token = ctx.session.require_session();
  if (!token) return std::unexpected(token.error());
  // One path segment, whatever the argument holds: it can never reach another endpoint.
  auto path = std::string(kPlayersPathPrefix) + percent_encode_segment(uuid);
  // Unlike the feed and the pictures, this request carries the token. A failed request comes back
  // as an error, so the dereference below happens only with a decoded profile.
  auto profile = api_request_as<OrvelleProfile>(
      ctx.config, {.path = std::move(path), .token = *token, .bound = kProfileAnswer}, decode_orvelle_profile);
  if (!profile) return std::unexpected(profile.error());
  return orvelle_profile_json(*profile);
}

}  // namespace orvelle
