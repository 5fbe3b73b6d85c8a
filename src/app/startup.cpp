#include "app/startup.hpp"

#include <malloc.h>
#include <openssl/crypto.h>

#include "app/dotenv.hpp"
#include "app/startup_config.hpp"
#include "core/command_error.hpp"

namespace orvelle {

int run(int argc, char** argv) {
  // All of this happens before any thread starts: setenv is not thread-safe.
  // Two malloc arenas are enough for a few short-lived workers; one per thread would keep
  // each worker's freed memory resident for the life of the window.
  mallopt(M_ARENA_MAX, 2);
  // Work the window no longer waits for (a command's request) may still be inside OpenSSL
  // while the process exits: OpenSSL must not free its state under it at exit.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  load_dotenv();
  auto config = build_auth_config(process_env, built_values());
  if (!config) {
    write_stderr_line("[config] " + config.error());
    write_stderr_line(kConfigFatal);
    return 1;
  }
  return run_application(std::move(*config), argc, argv);
}

}  // namespace orvelle
