// The rule every mod configuration file must pass before it is written to instance/config
// or imported by staff: a short relative path of plain components, a text-configuration
// extension, and a bounded content.
#pragma once
#include <cstddef>

#include "modpack/modpack.hpp"

namespace orvelle {

inline constexpr std::size_t kMaxConfigPathBytes = 150;
inline constexpr std::size_t kMaxConfigContentBytes = 262'144;

bool is_allowed_config_path(const ConfigFile& config);

}  // namespace orvelle
