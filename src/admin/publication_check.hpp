// What the staff key may sign: each document the service prepared, read with the players'
// own modpack reader, must be the draft the staff member was shown, with the mods that draft
// gives that document's audience. A compromised service can then ship nothing unseen.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/command_error.hpp"
#include "core/json.hpp"

namespace orvelle {

inline constexpr std::string_view kNoShownDraft =
    "Publication refusée : ce launcher n'a affiché aucun brouillon à comparer. Rouvrez la page Administration, "
    "vérifiez le brouillon puis publiez de nouveau.";
inline constexpr std::string_view kPreparedUnreadable =
    "Publication refusée : le modpack préparé par le serveur est illisible ({}). Rien n'a été signé ni envoyé.";
inline constexpr std::string_view kPreparedRefusedByPlayers =
    "Publication refusée : les launchers des joueurs refuseraient le modpack préparé par le serveur ({}). Rien n'a "
    "été signé ni envoyé.";
inline constexpr std::string_view kPreparedDiffers =
    "Publication refusée : le modpack préparé par le serveur diffère du brouillon affiché ({}). Rien n'a été signé "
    "ni envoyé.";

// A prepared document's text: the main payload is the audience "all", each variant the
// audience it is named after.
struct PreparedText {
  std::string audience;
  std::string text;
};

// Passes when every document is the shown draft for its audience, with the version the
// view offered for that channel and bump; else the refusal naming what differs.
Status check_prepared_documents(const Json& shown_view, bool beta, std::string_view bump,
                                const std::vector<PreparedText>& documents);

}  // namespace orvelle
