#include "app/startup.hpp"

#include <malloc.h>

#include "app/dotenv.hpp"
#include "app/startup_config.hpp"
#include "core/build_settings.hpp"
#include "core/command_error.hpp"

namespace orvelle {

int run(int argc, char** argv) {
  // Two malloc arenas are enough for a few short-lived workers; one per thread would keep
  // each worker's freed memory resident for the life of the window.
  mallopt(M_ARENA_MAX, 2);
  // Before any thread starts: the test values are read without a lock afterwards.
  DotenvValues dotenv = load_dotenv();
  settings_of_build::set_test_values_from_file(dotenv);
  auto config = build_auth_config(environment_then(dotenv), built_values());
  if (!config) {
    write_stderr_line("[config] " + config.error());
    write_stderr_line(kConfigFatal);
    return 1;
  }
  return run_application(std::move(*config), argc, argv);
}

}  // namespace orvelle
