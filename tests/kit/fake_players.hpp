// The players of the demo world, one per kind of account the interface treats apart:
// the host (panel access), a staff member, a player of the current season and one
// outside it. Their community profiles sit with the community content.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/fake_sign_in.hpp"

namespace orvelle::testkit {

struct DemoPlayer {
  std::string role;  // "host", "staff", "player", "outsider"
  std::string uuid;  // with dashes, as the launcher gives it to the page
  FakePlayer sign_in;
};

const std::vector<DemoPlayer>& demo_players();
// By role, uuid (with or without dashes) or name; none when no demo player matches.
std::optional<DemoPlayer> find_demo_player(std::string_view key);

}  // namespace orvelle::testkit
