/*
 * Takes the lock file in the updater folder, or says why it could not. try_lock_updater makes the
 * folder, tries the lock and passes an error to refusal, which sorts it into held elsewhere, no
 * locks on this file system, or unusable, and picks the text to match.
 */
#include "updater/updater_lock.hpp"

#include <utility>

#include <fmt/format.h>

#include "core/command_error.hpp"
#include "core/text.hpp"
#include "updater/fault_points.hpp"

namespace orvelle {
namespace {

constexpr std::string_view kHeld = "un autre launcher tient le verrou des mises à jour";
constexpr std::string_view kFailed = "verrou des mises à jour inutilisable ({}) : {} ; supprimez ce fichier";
// A new file would not lock either: only another file system helps.
constexpr std::string_view kNoLocks =
    "verrou des mises à jour inutilisable ({}) : {} ; le dossier de données est sur un système de fichiers sans "
    "verrous : placez-le sur un disque local (XDG_DATA_HOME)";

UpdaterLockRefusal refusal(const std::filesystem::path& path, const std::error_code& error) {
  // Contention returns before no_locks is considered, so a refusal never has both flags set.
  if (FileLock::is_contention(error)) return {.held = true, .text = std::string(kHeld)};
  bool no_locks = error == std::errc::no_lock_available;
  // Both formats must take the path, then the error: fmt::runtime puts off their check until run
  // time.
  return {.no_locks = no_locks,
          .text = fmt::format(fmt::runtime(no_locks ? kNoLocks : kFailed), utf8_lossy(path.native()),
                              io_error_text(error))};
}

}  // namespace

std::expected<FileLock, UpdaterLockRefusal> try_lock_updater(const std::filesystem::path& updater_dir) {
  std::error_code ec;
  // ec is not read: the lock attempt below decides what is reported.
  std::filesystem::create_directories(updater_dir, ec);
  auto path = updater_dir / kUpdaterLockName;
  auto lock = FileLock::try_acquire(path);
  if (!lock) return std::unexpected(refusal(path, lock.error()));
  // Where tests stand in a file system without locks.
  if (auto fault = fault_point("lock")) return std::unexpected(refusal(path, fault));
  return std::move(*lock);
}

}  // namespace orvelle
