// The full release archive for a manual installation, and the report of a failed update.
#pragma once
#include <string_view>

#include "core/app_context.hpp"
#include "core/command_error.hpp"

namespace orvelle {

inline constexpr std::string_view kInstallerSuffix = ".AppDir.tar.gz";

// The address of the first file of the latest release that is the installer, or why not.
std::expected<std::string, std::string> find_installer(std::string_view latest_body, std::string_view api_base);

Result<Json> open_launcher_installer(AppContext& context);
Json last_update_failure(AppContext& context);
Json dismiss_update_failure(AppContext& context);

}  // namespace orvelle
