// AuthConfig from the environment (and the build's fixed values), with the French
// messages that stop start-up when it is unusable.
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "app/dotenv.hpp"
#include "core/auth_config.hpp"

namespace orvelle {

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment; a variable that is not valid UTF-8 counts as not set.
std::optional<std::string> process_env(const char* name);
// The process environment, else the launcher's keys read from .env.
EnvLookup environment_then(const DotenvValues& file);

std::optional<std::string> config_value(std::optional<std::string> from_env, std::optional<std::string> built);
std::uint16_t parse_redirect_port(const std::optional<std::string>& value);

struct BuiltValues {
  std::optional<std::string> client_id;
  std::optional<std::string> api_url;
};
BuiltValues built_values();

// The error is the message of the "[config] " line.
std::expected<AuthConfig, std::string> build_auth_config(const EnvLookup& env, const BuiltValues& built);

inline constexpr const char* kConfigFatal = "configuration Microsoft manquante";

}  // namespace orvelle
