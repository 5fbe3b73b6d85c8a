// The community web API's routes in the fake world, answering the shared demo content of
// tests/kit/content (feed, articles with every block kind and generated episode sheets,
// seasons, winners, profiles, pictures). Staff routes keep their changes in memory.
#pragma once
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/fake_world.hpp"

namespace orvelle::testkit {

// "/echo", any method: answers {"method", "path", "query", "headers", "body"} as it saw
// them (header names in lower case, repeated headers joined with ", ").
void add_community_routes(FakeWorld& world);

// tests/kit/content in the source tree.
std::filesystem::path community_content_dir();
// A file of the content folder, parsed.
Json community_content(std::string_view file);

// The pictures that load slowly, and for how long they stall before their second half.
inline constexpr std::chrono::milliseconds kSlowPicturePause{4000};

// Players of the content, by name.
inline constexpr const char* kHostUuid = "01234567-89ab-cdef-0123-456789abcdef";        // Alice, panel access
inline constexpr const char* kStaffUuid = "5b1e3c2a-7d4f-4e8a-9c61-2f0b8d9e4a17";       // Lucien_Mod
inline constexpr const char* kCurrentPlayerUuid = "8c2d4e6f-1a3b-4c5d-8e9f-0a1b2c3d4e5f";  // Maelle_Craft
inline constexpr const char* kFormerPlayerUuid = "3f7a9b1c-2d4e-4f60-8a1b-c2d3e4f5a6b7";   // Noe_Builder

class FakeCommunity {
 public:
  // Adds the routes (the echo route too); the world must outlive their use.
  explicit FakeCommunity(FakeWorld& world);

  // The stored article, as the service keeps it; none when there is no such slug.
  std::optional<Json> article(std::string_view slug) const;
  // Bytes of an uploaded picture by its path ("/content/images/…").
  std::optional<std::string> uploaded(std::string_view path) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace orvelle::testkit
