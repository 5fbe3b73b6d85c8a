/*
 * Builds the Microsoft failure and cancellation errors; the first writes its detail to stderr and
 * returns only a fixed message.
 */
#include "auth/microsoft.hpp"

namespace orvelle {

CommandError microsoft_auth_error(std::string_view detail) {
  write_stderr_line("[auth] échec Microsoft OAuth: " + std::string(detail));
  return command_error(CommandErrorKind::microsoft_auth_failed, kMicrosoftFailedMessage);
}

CommandError login_cancelled_error() { return command_error(CommandErrorKind::cancelled, kCancelledMessage); }

}  // namespace orvelle
