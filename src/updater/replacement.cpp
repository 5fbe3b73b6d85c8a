#include "updater/replacement.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include <fmt/format.h>

#include "core/command_error.hpp"
#include "core/text.hpp"
#include "updater/archive_checks.hpp"
#include "updater/bundle_manifest.hpp"
#include "updater/disk_flush.hpp"
#include "updater/fault_points.hpp"
#include "updater/root_copy.hpp"

extern char** environ;

namespace orvelle {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAdminLine = "remplacement avec les droits administrateur.";
constexpr std::string_view kRootCopyRefused = "copie administrateur : {}";
constexpr std::string_view kExchangeLine = "remplacement par échange atomique.";
constexpr std::string_view kFallbackLine = "échange atomique indisponible ({}), repli sur deux déplacements.";
constexpr std::string_view kExchangeFailed = "échange de l'application : {}";
constexpr std::string_view kMoveOldFailed = "déplacement de l'ancienne application : {}";
constexpr std::string_view kMoveNewFailed = "mise en place de la nouvelle application : {}";
constexpr std::string_view kSetAsideFailed = "écartement de la nouvelle application : {}";
constexpr std::string_view kPutBackFailed = "remise de l'ancienne application : {}";
constexpr std::string_view kAdminRetry = "{} ; puis avec les droits administrateur : {}";
constexpr std::string_view kPkexecNotStarted = "pkexec n'a pas pu démarrer : {}";
constexpr std::string_view kAdminRefused = "droits administrateur refusés ou script en échec : {}";
constexpr std::string_view kNoBackup = "sauvegarde absente : {}";
constexpr std::string_view kBackupRefused =
    "sauvegarde refusée, rien n'a été remplacé : elle ne correspond pas au manifeste signé de la version {} ; {}";
constexpr std::string_view kCopyDiffers = "copie de la sauvegarde différente de l'original";
constexpr std::string_view kNotRestored = "la version en place n'est pas celle de la sauvegarde";
constexpr std::string_view kRestoredName = "restauree.AppDir";
constexpr std::string_view kRefusedName = "refusee.AppDir";

std::error_code errno_code() { return {errno, std::system_category()}; }

// Both folders of a move at the AppDir path on the disk before the journal's next step
// relies on it: the updater folder may sit on another file system (and on btrfs one
// folder's flush carries nothing of another's).
void flush_moved(const fs::path& a, const fs::path& b) {
  flush_folder(a.parent_path());
  if (b.parent_path() != a.parent_path()) flush_folder(b.parent_path());
}

std::error_code rename_path(const fs::path& from, const fs::path& to, std::string_view point) {
  // A test may refuse the move before it happens, as a folder the player cannot write would.
  if (auto refused = fault_point("rename.refuse")) return refused;
  if (::rename(from.c_str(), to.c_str()) != 0) return errno_code();
  flush_moved(from, to);
  return fault_point(point);
}

// No password is asked where root's script would refuse to act: every administrator step
// goes through here.
std::expected<void, std::string> ask_root(const fs::path& app, const AdminRunner& admin, const std::string& script) {
  if (auto refused = folders_above_refusal(app)) return std::unexpected(*refused);
  return admin(script);
}

bool exchange_unsupported(const std::error_code& ec) {
  return ec.value() == EINVAL || ec.value() == EOPNOTSUPP || ec.value() == ENOSYS;
}

}  // namespace

std::error_code swap_paths(const fs::path& a, const fs::path& b) {
  if (a.native().find('\0') != std::string::npos || b.native().find('\0') != std::string::npos)
    return std::make_error_code(std::errc::invalid_argument);
  // A test may refuse the exchange before it happens, as a volume without it would.
  if (auto fault = fault_point("swap.refuse")) return fault;
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) return errno_code();
  flush_moved(a, b);
  return fault_point("swap");
}

std::string shell_quote(const fs::path& path) {
  std::string text = utf8_lossy(path.native());
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

std::expected<void, std::string> run_as_admin(const std::string& script) {
  // By its full path: PATH is the player's to set, and could name any program.
  return run_script_as_admin(kPkexecPath, script);
}

std::expected<void, std::string> run_script_as_admin(const fs::path& program, const std::string& script) {
  int err_pipe[2];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0)
    return std::unexpected(fmt::format(fmt::runtime(kPkexecNotStarted), io_error_text(errno_code())));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  const char* argv[] = {program.c_str(), "/bin/sh", "-c", script.c_str(), nullptr};
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(err_pipe[1]);
  if (spawned != 0) {
    ::close(err_pipe[0]);
    return std::unexpected(
        fmt::format(fmt::runtime(kPkexecNotStarted), io_error_text({spawned, std::system_category()})));
  }
  std::string errors;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(err_pipe[0], buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (errors.size() < 64 * 1024) errors.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(err_pipe[0]);
  int status = 0;
  pid_t waited;
  while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  // A status that could not be read says nothing of the script: not a success.
  if (waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return std::unexpected(fmt::format(fmt::runtime(kAdminRefused), trim_unicode(utf8_lossy(errors))));
}

std::expected<void, std::string> no_admin_at_startup(const std::string&) {
  return std::unexpected(std::string(kNoAdminAtStartup));
}

bool holds_old_bundle(const fs::path& path, const Txn& txn) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return static_cast<std::uint64_t>(st.st_dev) == txn.oldDev && static_cast<std::uint64_t>(st.st_ino) == txn.oldIno;
}

bool backup_present(const Txn& txn) {
  struct stat st {};
  return ::lstat(txn.backup.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::expected<RootCopyCheck, std::string> backup_digest(const Txn& txn, std::string_view public_key) {
  return root_copy_digest(txn.backup, public_key, txn.from);
}

namespace {

// What the administrator's copy changes: the modes it drops are no difference.
unsigned ignored_mode_bits(const Txn& txn) { return txn.mode == TxnMode::admin ? kRootDroppedModeBits : 0; }

// Once the backup is whole its content decides what the old version is: the old folder's
// inode number is free again once that folder is removed, and a new folder may get it.
bool backup_decides(const Txn& txn) { return txn.step >= TxnStep::backed_up && backup_present(txn); }

}  // namespace

bool holds_old_version(const fs::path& path, const Txn& txn) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (backup_decides(txn)) return same_tree(path, txn.backup, ignored_mode_bits(txn));
  return holds_old_bundle(path, txn);
}

std::expected<void, std::string> replace_app(Txn& txn, const InstallContext& context) {
  if (txn.mode == TxnMode::admin) {
    context.log(kAdminLine);
    // Root's own copy of the new AppDir goes in place, never the player's folder itself.
    auto digest = root_copy_digest(txn.newApp, context.public_key);
    if (!digest) return std::unexpected(fmt::format(fmt::runtime(kRootCopyRefused), digest.error()));
    auto script = root_install_script(context.app, txn.oldSlot, txn.newApp, *digest);
    auto result = ask_root(context.app, context.admin, script);
    if (auto fault = fault_point("admin.script"); fault && result) return std::unexpected(io_error_text(fault));
    return result;
  }
  if (context.allow_exchange) {
    auto ec = swap_paths(txn.app, txn.newApp);
    if (!ec) {
      context.log(kExchangeLine);
      return {};
    }
    if (!exchange_unsupported(ec)) return std::unexpected(fmt::format(fmt::runtime(kExchangeFailed), io_error_text(ec)));
    context.log(fmt::format(fmt::runtime(kFallbackLine), io_error_text(ec)));
  }
  txn.mode = TxnMode::rename;
  if (auto written = write_txn(context.updater_dir, txn); !written)
    return std::unexpected(fmt::format(fmt::runtime(kJournalFailed), written.error()));
  if (auto ec = rename_path(txn.app, txn.oldSlot, "rename.old"))
    return std::unexpected(fmt::format(fmt::runtime(kMoveOldFailed), io_error_text(ec)));
  if (auto ec = rename_path(txn.newApp, txn.app, "rename.new"))
    return std::unexpected(fmt::format(fmt::runtime(kMoveNewFailed), io_error_text(ec)));
  return {};
}

std::expected<void, std::string> restore_app(const Txn& txn, const AdminRunner& admin, std::string_view public_key) {
  struct stat st {};
  bool app_exists = ::lstat(txn.app.c_str(), &st) == 0;
  if (app_exists && holds_old_version(txn.app, txn)) return {};
  // What goes back equals the backup, so the backup must be the signed release the journal
  // says was replaced: one half removed or changed moves nothing, whatever stands in place.
  std::optional<RootCopyCheck> digest;
  if (backup_decides(txn)) {
    auto checked = backup_digest(txn, public_key);
    if (!checked) return std::unexpected(fmt::format(fmt::runtime(kBackupRefused), txn.from, checked.error()));
    digest = *checked;
  }
  auto in_place = [&]() -> std::expected<void, std::string> {
    if (holds_old_version(txn.app, txn)) return {};
    return std::unexpected(std::string(kNotRestored));
  };
  auto attempt = [&]() -> std::expected<void, std::string> {
    fs::path source;
    for (const auto& candidate : {txn.oldSlot, txn.newApp})
      if (holds_old_version(candidate, txn)) {
        source = candidate;
        break;
      }
    if (source.empty()) {
      if (!backup_present(txn))
        return std::unexpected(fmt::format(fmt::runtime(kNoBackup), utf8_lossy(txn.backup.native())));
      source = txn.staging / kRestoredName;
      if (auto copied = copy_tree(txn.backup, source); !copied) return copied;
      if (!same_tree(source, txn.backup)) return std::unexpected(std::string(kCopyDiffers));
    }
    if (app_exists) {
      if (!swap_paths(txn.app, source)) return in_place();
      if (auto ec = rename_path(txn.app, txn.staging / kRefusedName, "restore.aside"))
        return std::unexpected(fmt::format(fmt::runtime(kSetAsideFailed), io_error_text(ec)));
    }
    if (auto ec = rename_path(source, txn.app, "restore.back"))
      return std::unexpected(fmt::format(fmt::runtime(kPutBackFailed), io_error_text(ec)));
    return in_place();
  };
  auto first = attempt();
  if (first || txn.mode != TxnMode::admin) return first;
  // Root puts its own old AppDir back, or its copy of the backup checked against that digest.
  std::expected<void, std::string> retried =
      std::unexpected(fmt::format(fmt::runtime(kNoBackup), utf8_lossy(txn.backup.native())));
  if (digest) retried = ask_root(txn.app, admin, root_restore_script(txn.app, txn.oldSlot, txn.backup, *digest));
  if (retried) retried = in_place();
  if (retried) return {};
  return std::unexpected(fmt::format(fmt::runtime(kAdminRetry), first.error(), retried.error()));
}

}  // namespace orvelle
