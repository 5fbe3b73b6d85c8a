#pragma once
#include "core/auth_config.hpp"

namespace orvelle {

// The process entry: .env, configuration (stopping with "[config] " on a fault), then the
// application. Returns the process's exit status.
int run(int argc, char** argv);

// Builds the application around a valid configuration and runs it to its end.
int run_application(AuthConfig config, int argc, char** argv);

}  // namespace orvelle
