// The error every fallible command answers, and the helpers that build it while writing
// the technical detail where it belongs (standard error, and the launcher log for
// operation failures).
#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

#include "core/json.hpp"

namespace orvelle {

enum class CommandErrorKind : std::uint8_t {
  cancelled,
  microsoft_auth_failed,
  xbox_live_failed,
  xsts_failed,
  xsts_no_xbox_account,
  minecraft_auth_failed,
  rate_limited,
  no_minecraft_profile,
  refresh_failed,
  network,
  invalid_session,
  operation_failed,
};

std::string_view kind_name(CommandErrorKind kind);

struct CommandError {
  CommandErrorKind kind;
  std::string message;

  bool operator==(const CommandError&) const = default;
};

template <class T>
using Result = std::expected<T, CommandError>;
using Status = std::expected<void, CommandError>;

inline constexpr std::string_view kInvalidSessionMessage = "La session locale est invalide.";
inline constexpr std::string_view kNetworkMessage =
    "Problème de connexion réseau. Vérifiez votre connexion et réessayez.";

// {"kind", "message"}, nothing else.
Json command_error_json(const CommandError& error);

CommandError command_error(CommandErrorKind kind, std::string_view message);

// Operation failures: "[jeu] {detail}" on stderr, "Erreur : {detail}" in the launcher log.
CommandError fail_with_detail(std::string_view message, std::string_view detail);
CommandError fail_with_string_detail(std::string_view message, std::string detail);
CommandError fail_owned_with_detail(std::string message, std::string detail);
CommandError fail_with_shell_detail(std::string_view message, std::string shell_error);
CommandError fail_with_io_detail(std::string_view message, const std::error_code& io_error);

// "[auth] session locale invalide: {detail}" on stderr only.
CommandError invalid_session_error(std::string_view detail);
CommandError invalid_session_error_owned(std::string detail);

// "[auth] erreur réseau: {detail}" on stderr only.
CommandError network_error(std::string detail);

// One whole line to standard error in a single write, so concurrent lines never interleave.
void write_stderr_line(std::string_view line);

// The operating system's description of an I/O error with its number, e.g.
// "No such file or directory (os error 2)".
std::string io_error_text(const std::error_code& error);
// The same for the last failed system call (errno).
std::string errno_text();
// What a player can do when the game folder lies on a volume mounted read-only, where no file
// can be made writable.
inline constexpr std::string_view kReadOnlyVolumeAdvice =
    "le volume est en lecture seule : choisissez dans les réglages un dossier d'installation du jeu où vous pouvez "
    "écrire";
// The detail of a failed write in the game folder, followed on a read-only volume by that advice.
std::string with_game_folder_advice(std::string detail, const std::error_code& error);

}  // namespace orvelle
