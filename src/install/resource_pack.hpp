// The community's resource pack: kept up to date in instance/resourcepacks and listed as
// active in instance/options.txt. Never fails the install: problems go to standard error.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace orvelle {

std::filesystem::path resource_pack_path(const std::filesystem::path& game);
std::filesystem::path resource_pack_marker_path(const std::filesystem::path& game);

// options.txt with "file/orvelle.zip" (quoted) among its resourcePacks.
std::string enable_resource_pack_in_options(std::string_view options);

void resource_pack_step(const std::filesystem::path& game, const std::string& api_base, const std::string& access_token);

}  // namespace orvelle
