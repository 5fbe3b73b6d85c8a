// Publishing the modpack draft: the service prepares the manifest texts, the launcher
// checks that they are the draft the staff member was shown, signs them with the staff
// member's key and sends them back for publication.
#pragma once
#include <string_view>

#include "core/app_context.hpp"
#include "core/command_table.hpp"

namespace orvelle {

inline constexpr std::string_view kSignatureRequired =
    "Le serveur exige un modpack signé : créez d'abord votre clé de signature (carte « Signature du modpack »).";

Result<Json> admin_publish(AppContext& ctx, bool beta, const std::string& bump);

void register_publishing_commands(CommandTable& table);

}  // namespace orvelle
