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

UpdaterLockRefusal refusal(const std::filesystem::path& path, const std::error_code& error) {
  if (FileLock::is_contention(error)) return {true, std::string(kHeld)};
  return {false, fmt::format(fmt::runtime(kFailed), utf8_lossy(path.native()), io_error_text(error))};
}

}  // namespace

std::expected<FileLock, UpdaterLockRefusal> try_lock_updater(const std::filesystem::path& updater_dir) {
  std::error_code ec;
  std::filesystem::create_directories(updater_dir, ec);
  auto path = updater_dir / kUpdaterLockName;
  auto lock = FileLock::try_acquire(path);
  if (!lock) return std::unexpected(refusal(path, lock.error()));
  // Where tests stand in a file system without locks.
  if (auto fault = fault_point("lock")) return std::unexpected(refusal(path, fault));
  return std::move(*lock);
}

}  // namespace orvelle
