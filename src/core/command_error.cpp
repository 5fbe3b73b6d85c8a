/*
 * Builds the errors that commands answer and sends the technical detail elsewhere, so the caller
 * receives only a kind and a message. The fail_ helpers all end in fail_owned_with_detail, which
 * writes to standard error and to the launcher log. Session and network errors write to standard
 * error alone.
 */
#include "core/command_error.hpp"

#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "core/launcher_log.hpp"

namespace orvelle {

std::string_view kind_name(CommandErrorKind kind) {
  // Without a default case, a compiler with switch warnings on can point out a new kind that has
  // no name yet. The return after the switch serves a value outside the enumeration.
  switch (kind) {
    case CommandErrorKind::cancelled: return "cancelled";
    case CommandErrorKind::microsoft_auth_failed: return "microsoft_auth_failed";
    case CommandErrorKind::xbox_live_failed: return "xbox_live_failed";
    case CommandErrorKind::xsts_failed: return "xsts_failed";
    case CommandErrorKind::xsts_no_xbox_account: return "xsts_no_xbox_account";
    case CommandErrorKind::minecraft_auth_failed: return "minecraft_auth_failed";
    case CommandErrorKind::rate_limited: return "rate_limited";
    case CommandErrorKind::no_minecraft_profile: return "no_minecraft_profile";
    case CommandErrorKind::refresh_failed: return "refresh_failed";
    case CommandErrorKind::network: return "network";
    case CommandErrorKind::invalid_session: return "invalid_session";
    case CommandErrorKind::operation_failed: return "operation_failed";
  }
  return "operation_failed";
}

Json command_error_json(const CommandError& error) {
  Json j = Json::object();
  j["kind"] = std::string(kind_name(error.kind));
  j["message"] = error.message;
  return j;
}

// Writes no detail anywhere, unlike the helpers below.
CommandError command_error(CommandErrorKind kind, std::string_view message) {
  return CommandError{kind, std::string(message)};
}

void write_stderr_line(std::string_view line) {
  // A pipe takes a long line in several writes: one lock keeps each line in one piece.
  static std::mutex writing;
  // The line is put together before the lock is taken, which keeps the copying out of the time
  // other threads wait.
  std::string whole;
  whole.reserve(line.size() + 1);
  whole.append(line);
  whole.push_back('\n');
  std::lock_guard lock(writing);
  const char* p = whole.data();
  std::size_t left = whole.size();
  while (left > 0) {
    // write may take only part of the text. If it takes 60 of 100 bytes, p moves on by 60 and the
    // loop sends the remaining 40.
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0) {
      // A signal interrupted the call before it wrote anything, so the same bytes are tried again.
      // Any other error gives up on the rest of the line, and the caller is not told.
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

std::string io_error_text(const std::error_code& error) {
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

// Call it straight after the failed system call, since any later call may overwrite errno.
std::string errno_text() { return io_error_text({errno, std::system_category()}); }

std::string with_game_folder_advice(std::string detail, const std::error_code& error) {
  // Comparing with std::errc goes through the portable condition, so the system's own read-only
  // code matches. Any other error leaves the detail as it came.
  if (error == std::errc::read_only_file_system) detail.append(" ; ").append(kReadOnlyVolumeAdvice);
  return detail;
}

// The writing happens while the error is built, so call this only for a real failure, and once: a
// second call reports it twice.
CommandError fail_owned_with_detail(std::string message, std::string detail) {
  write_stderr_line("[jeu] " + detail);
  log_line("Erreur : " + detail);
  return CommandError{CommandErrorKind::operation_failed, std::move(message)};
}

CommandError fail_with_detail(std::string_view message, std::string_view detail) {
  return fail_owned_with_detail(std::string(message), std::string(detail));
}

CommandError fail_with_string_detail(std::string_view message, std::string detail) {
  return fail_owned_with_detail(std::string(message), std::move(detail));
}

CommandError fail_with_shell_detail(std::string_view message, std::string shell_error) {
  return fail_owned_with_detail(std::string(message), std::move(shell_error));
}

CommandError fail_with_io_detail(std::string_view message, const std::error_code& io_error) {
  return fail_owned_with_detail(std::string(message), io_error_text(io_error));
}

// The detail goes no further than standard error; the message is the same whatever the cause.
CommandError invalid_session_error_owned(std::string detail) {
  write_stderr_line("[auth] session locale invalide: " + detail);
  return CommandError{CommandErrorKind::invalid_session, std::string(kInvalidSessionMessage)};
}

CommandError invalid_session_error(std::string_view detail) { return invalid_session_error_owned(std::string(detail)); }

CommandError network_error(std::string detail) {
  write_stderr_line("[auth] erreur réseau: " + detail);
  return CommandError{CommandErrorKind::network, std::string(kNetworkMessage)};
}

}  // namespace orvelle
