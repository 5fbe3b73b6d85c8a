#include "app/startup.hpp"

#include <malloc.h>
#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>

#include "app/dotenv.hpp"
#include "app/startup_config.hpp"
#include "build_settings.generated.hpp"
#include "core/build_settings.hpp"
#include "core/command_error.hpp"

namespace orvelle {

int run(int argc, char** argv) {
  // The version the build carries, for packagers and scripts: nothing is read, no display
  // is needed, and a test build answers its own version too (not an AppDir's test-version).
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("Orvelle %s\n", generated::kVersion);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  // Two malloc arenas are enough for a few short-lived workers; one per thread would keep
  // each worker's freed memory resident for the life of the window.
  mallopt(M_ARENA_MAX, 2);
  // Work the window no longer waits for (a command's request) may still be inside OpenSSL
  // while the process exits: OpenSSL must not free its state under it at exit.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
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
