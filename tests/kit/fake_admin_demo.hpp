// The demo community the staff routes of the fake world start from: a modpack draft with
// mods in the three audiences and dependency issues of each kind, configuration files in
// several formats, a release and a beta, three servers, images and histories.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace orvelle::testkit {

struct DemoDependency {
  std::string id;
  std::string range;    // as shown, may be empty
  std::string minimum;  // the lowest version that satisfies it, empty: any
};

struct DemoLatest {
  std::string version;
  std::string type;  // "release", "beta", "alpha"
  std::vector<std::string> minecraft;
  std::string file;
};

struct DemoMod {
  std::string id;
  std::string name;
  std::string version;
  std::string file;
  std::string bytes;  // the jar's content
  std::string audience = "all";
  std::string minecraft;                  // the requirement as the mod declares it; empty: none readable
  std::vector<std::string> minecraft_ok;  // the versions it accepts
  std::string update_channel;             // "any", "release", empty: never chosen
  std::vector<std::string> provides;
  std::vector<DemoDependency> depends;
  std::string update_status = "up-to-date";  // as the update check reports it
  std::optional<DemoLatest> latest;
};

struct DemoPublication {
  std::string version;
  std::string minecraft_version;
  std::string fabric_loader_version;
  Json mods = Json::array();  // [{id, name, version, sha256, audience}] as published
};

struct DemoImage {
  std::string id;
  std::string bytes;
  std::string content_type;
};

struct DemoCommunity {
  std::string minecraft_version;
  std::string latest_fabric_loader;
  std::vector<DemoMod> mods;
  std::map<std::string, std::string> configs;  // path → content
  std::optional<DemoPublication> release;
  std::optional<DemoPublication> beta;
  int beta_counter = 0;
  std::uint32_t revision = 0;
  std::pair<bool, bool> unpublished{true, true};  // beta, release
  Json minecraft_versions;
  Json history;
  Json launcher_history;
  Json servers;
  Json resourcepack;
  std::string plugin_pack_url;
  std::string device_key;
  std::vector<DemoImage> login_images;
  std::optional<DemoImage> welcome_image;
};

DemoCommunity demo_community();

}  // namespace orvelle::testkit
