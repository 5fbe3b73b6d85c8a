// A player's community profile, written back normalised: every member, defaults filled in.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "community/community_api.hpp"
#include "core/app_context.hpp"

namespace orvelle {

// Plain counts, so a 0 cannot show whether the number was given or left at its default.
struct SeasonHighlights {
  std::int32_t patron = 0;
  std::int32_t vetoWins = 0;
  std::int32_t onBlock = 0;
  std::int32_t savedByVeto = 0;
  std::int32_t votesReceived = 0;
};

struct SeasonSummary {
  std::int32_t seasonNumber = 0;
  std::optional<std::string> name;
  std::string status;
  // An empty optional keeps "no position" apart from a real 0. playerCount and episodeCount below
  // are plain integers and cannot make that difference.
  std::optional<std::int32_t> finalPosition;
  bool eliminated = false;
  std::optional<std::int32_t> eliminationEpisode;
  std::optional<std::string> color;
  std::optional<std::string> finishedDate;
  std::int32_t playerCount = 0;
  std::int32_t episodeCount = 0;
  bool jury = false;
  // Held by value, so a season has its counts even when nothing filled them in.
  SeasonHighlights highlights;
};

struct PlayerStats {
  std::int32_t seasonsPlayed = 0;
  std::int32_t wins = 0;
};

struct OrvelleProfile {
  std::string uuid;
  std::optional<std::string> rank;
  bool panelAccess = false;
  bool inActiveSeason = true;  // a profile that does not say counts as taking part
  std::vector<SeasonSummary> seasons;
  // Kept beside seasons, not computed from it: nothing in these types ties seasonsPlayed to the
  // length of that list.
  PlayerStats stats;
};

Decoded<OrvelleProfile> decode_orvelle_profile(const Json& value);
Json orvelle_profile_json(const OrvelleProfile& profile);

Result<Json> get_orvelle_profile(AppContext& ctx, const std::string& uuid);

}  // namespace orvelle
