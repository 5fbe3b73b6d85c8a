/*
 * Keeps one fixed list of demo players, built on first use and shared by reference, and searches
 * it by exact, case-sensitive key. The undashed profile id is derived from the uuid, so the two
 * forms always agree.
 */
#include "kit/fake_players.hpp"

#include <algorithm>

namespace orvelle::testkit {
namespace {

DemoPlayer player(std::string role, std::string uuid, std::string name) {
  std::string id = uuid;
  std::erase(id, '-');
  return DemoPlayer{std::move(role), std::move(uuid), FakePlayer{id, std::move(name), true, true}};
}

}  // namespace

const std::vector<DemoPlayer>& demo_players() {
  static const std::vector<DemoPlayer> players{
      player("host", "01234567-89ab-cdef-0123-456789abcdef", "Alice"),
      player("staff", "5b1e3c2a-7d4f-4e8a-9c61-2f0b8d9e4a17", "Lucien_Mod"),
      player("player", "8c2d4e6f-1a3b-4c5d-8e9f-0a1b2c3d4e5f", "Maelle_Craft"),
      player("outsider", "3f7a9b1c-2d4e-4f60-8a1b-c2d3e4f5a6b7", "Noe_Builder"),
  };
  return players;
}

std::optional<DemoPlayer> find_demo_player(std::string_view key) {
  // The first match in list order wins, and the caller gets a copy.
  for (const auto& p : demo_players())
    if (p.role == key || p.uuid == key || p.sign_in.profile_id == key || p.sign_in.name == key) return p;
  return std::nullopt;
}

}  // namespace orvelle::testkit
