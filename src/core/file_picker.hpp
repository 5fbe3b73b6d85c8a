// The native file picker as commands use it: one message whatever kept it from showing.
#pragma once
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/command_error.hpp"
#include "platform/dialogs.hpp"

namespace orvelle {

struct AppContext;

inline constexpr std::string_view kPickerFailed = "Impossible d'ouvrir le sélecteur de fichiers.";

// The chosen paths, none when the player cancelled.
Result<std::vector<std::filesystem::path>> choose_files(AppContext& ctx, const FileDialogRequest& request);

}  // namespace orvelle
