// The whole command line of one launch, from the prepared game, the server list, the
// device certificate and the personal-mods argument.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "game/command_line.hpp"
#include "game/device.hpp"
#include "game/preparation.hpp"
#include "install/rules.hpp"

namespace orvelle {

// Conditional entries whose rules refuse are left out; values are substituted.
std::vector<std::string> build_launch_arguments(const std::vector<Argument>& templates, const Placeholders& table,
                                                const FeatureTable& features);

FeatureTable launch_features(const Settings& settings, const std::vector<Server>& servers);
Placeholders launch_placeholders(const PreparedGame& game, const std::vector<Server>& servers);

struct GameCommandLine {
  std::vector<std::string> arguments;  // everything after the Java executable
  std::size_t main_class_at = 0;       // where the main class stands among them
};

// Writes the personal-mods count and the Java line.
GameCommandLine assemble_command_line(const PreparedGame& game, const std::vector<Server>& servers,
                                      const DeviceCertificate& device,
                                      const std::optional<std::string>& personal_mods_arg);

}  // namespace orvelle
