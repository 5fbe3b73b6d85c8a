/*
 * Supplies the time limit for sign-in requests, which a test timer can override, and builds two
 * sign-in errors; the Microsoft one logs its detail while the player gets a fixed message.
 */
#include "auth/microsoft.hpp"

#include "core/build_settings.hpp"

namespace orvelle {

std::chrono::milliseconds sign_in_request_limit() {
  if (auto ms = settings_of_build::test_timer("ORVELLE_TEST_SIGN_IN_LIMIT_MS")) return std::chrono::milliseconds(*ms);
  return std::chrono::seconds(20);
}

CommandError microsoft_auth_error(std::string_view detail) {
  write_stderr_line("[auth] échec Microsoft OAuth: " + std::string(detail));
  return command_error(CommandErrorKind::microsoft_auth_failed, kMicrosoftFailedMessage);
}

CommandError login_cancelled_error() { return command_error(CommandErrorKind::cancelled, kCancelledMessage); }

}  // namespace orvelle
