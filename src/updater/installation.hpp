// Installing the update the last check found: download with progress, signature, then
// the journaled replacement of the AppDir, rolled back on any failure, and the restart.
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/app_context.hpp"
#include "core/command_error.hpp"
#include "updater/replacement.hpp"

namespace orvelle {

inline constexpr std::string_view kUpdateFailedMessage =
    "La mise à jour a échoué. Réessayez plus tard ; le launcher actuel reste utilisable.";

std::expected<void, std::string> advance_step(const InstallContext& context, Txn& txn, TxnStep step);

struct InstallFailure {
  std::string text;                                  // update.log and the detail
  std::string message{kUpdateFailedMessage};  // for the player
};

// From the leftover journal (recovered first when it stopped mid-replacement) to
// "awaiting_stable", with the rollback on failure. `archive` is the verified bytes
// themselves, unpacked from memory.
std::expected<void, InstallFailure> journaled_install(const InstallContext& context, std::string_view archive);

Result<Json> install_launcher_update(AppContext& context);

}  // namespace orvelle
