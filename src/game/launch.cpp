/*
 * Runs the install and play operations from the claim of the phase to its return to idle. Both
 * enter through run_claimed; an install gives the phase back once preparation succeeds, whereas a
 * launch leaves it at running until watch_game, on a detached thread, sees the process end.
 * Expected failures pass through failed and exceptions through run_claimed's handlers, each of
 * which logs a line and resets the phase. A launch prepares the game, gathers servers and
 * certificate, builds the command line and starts the process before it hands everything to the
 * watcher.
 */
#include "game/launch.hpp"

#include <signal.h>

#include <functional>
#include <thread>

#include "core/build_settings.hpp"
#include "core/events.hpp"
#include "core/launcher_log.hpp"
#include "game/argument_file.hpp"
#include "game/device.hpp"
#include "game/game_state.hpp"
#include "game/launch_arguments.hpp"
#include "game/servers.hpp"
#include "modpack/crash_culprits.hpp"
#include "modpack/personal_mods.hpp"
#include "platform/main_window.hpp"

namespace orvelle {
namespace {

// The crash search reads logs/launcher.log once both pumps have written their last lines.
std::chrono::milliseconds pump_drain_limit() {
  // Five seconds unless the test timer gives another value.
  if (auto ms = settings_of_build::test_timer("ORVELLE_TEST_GAME_OUTPUT_DRAIN_MS")) return std::chrono::milliseconds(*ms);
  return std::chrono::seconds(5);
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

void emit(AppContext& ctx, std::string_view event, const Json& payload) {
  if (ctx.events != nullptr) ctx.events->emit(event, payload);
}

// For use after the phase was claimed: it sets idle without a check, and would otherwise release
// another operation's claim.
Status failed(AppContext& ctx, const CommandError& error) {
  log_line("Échec : " + error.message);
  set_game_state(ctx, GamePhase::idle, std::nullopt, false);
  return std::unexpected(error);
}

// Runs an operation that claimed the phase. One that leaves by an exception (a thread that
// cannot start, memory) still gives the phase back, or every later operation would be refused.
Status run_claimed(AppContext& ctx, const std::function<Status()>& operation) {
  // A refused claim returns before the try block, so the phase of the operation already running is
  // left alone.
  if (auto claimed = begin_operation(ctx); !claimed) return claimed;
  try {
    return operation();
  } catch (const std::exception& e) {
    log_line(std::string("Échec : ") + e.what());
    set_game_state(ctx, GamePhase::idle, std::nullopt, false);
    // Only the log and the phase are settled here; the exception still goes on to the caller.
    throw;
  } catch (...) {
    log_line("Échec : erreur inattendue");
    set_game_state(ctx, GamePhase::idle, std::nullopt, false);
    throw;
  }
}

void report_crash_culprits(AppContext& ctx) {
  Settings settings = load_settings(ctx.folders);
  auto folder = game_dir(ctx.folders, settings);
  if (!folder) return;
  auto culprits = find_crash_culprits_in_file(staff_mods_dir(*folder), *folder / "logs" / "launcher.log");
  if (!culprits.empty()) {
    std::vector<std::string> names;
    for (const auto& mod : culprits) names.push_back(mod.name);
    log_line("Mods personnels cités dans l'erreur : " + join(names, ", ") + ".");
  }
  // Sent even when no mod was cited, so the page hears of the search's outcome either way.
  emit(ctx, "personal-mods-crash", crashed_mods_json(culprits));
}

// Under the launcher's data folder: the player's own, and never where the game's files are shared.
constexpr std::string_view kArgumentFolder = "launch";

// The file must outlive the Java process's reading of it, so its ownership travels with the
// arguments until the watcher takes it.
struct PassedArguments {
  std::vector<std::string> arguments;  // the command line after the Java executable
  std::optional<ArgumentFile> file;
};

// The command line, its secrets and the game's own arguments moved into an argument file when
// this Java reads one.
Result<PassedArguments> pass_arguments(AppContext& ctx, const std::filesystem::path& java, GameCommandLine command,
                                       const std::vector<std::string>& secrets) {
  auto major = java_major_version(java);
  if (!reads_argument_files(major)) {
    log_line("Java " + std::to_string(*major) +
             " ne lit pas les fichiers d'arguments : les arguments du jeu passent par sa ligne de commande, "
             "que les autres comptes de l'ordinateur peuvent lire.");
    return PassedArguments{std::move(command.arguments), std::nullopt};
  }
  if (!ctx.folders.data_dir)
    return std::unexpected(fail_with_string_detail(kGameStartFailed, "fichier d'arguments : " + ctx.folders.data_dir.error()));
  auto& arguments = command.arguments;
  // Splits the vector in two: with 10 arguments and a start of 6, the first 6 stay on the command
  // line, the last 4 go to the file, and one argument naming that file makes 7.
  auto start = arguments.begin() + static_cast<std::ptrdiff_t>(argument_file_start(arguments, command.main_class_at, secrets));
  auto file = write_argument_file(*ctx.folders.data_dir / kArgumentFolder, std::vector<std::string>(start, arguments.end()));
  if (!file) return std::unexpected(file.error());
  // Erased only once the file holds a copy. Nothing has changed the vector since start was
  // computed, so the iterator is still valid.
  arguments.erase(start, arguments.end());
  arguments.push_back(file->argument());
  return PassedArguments{std::move(arguments), std::move(*file)};
}

}  // namespace

// The order matters. The process is reaped first, then its argument file goes, then the pumps
// drain so that the crash search reads a complete log. The phase returns to idle after that
// search, because a new launch would replace launcher.log while it was being read.
void watch_game(AppContext& ctx, StartedGame game, std::optional<ArgumentFile> argument_file, bool personal_mods_passed,
                bool minimize_while_playing) {
  GameEnd end = wait_for_game(game.pid);
  argument_file.reset();
  wait_for_pumps(game, pump_drain_limit());
  log_line(game_end_line(end));
  // Without personal mods on the command line there is no culprit to look for, and no event is
  // sent.
  if (end.crashed && personal_mods_passed) report_crash_culprits(ctx);
  set_game_state(ctx, GamePhase::idle, end.exit_code, end.crashed);
  if (minimize_while_playing && ctx.window != nullptr) {
    ctx.window->unminimize();
    ctx.window->focus();
  }
}

namespace {

// Only the success of the preparation counts; the prepared game is dropped, and no certificate or
// server list is fetched.
Status install_claimed(AppContext& ctx, const MinecraftProfile& profile) {
  auto prepared = prepare_game(ctx, profile);
  if (!prepared) return failed(ctx, prepared.error());
  log_line(kGameUpToDate);
  set_game_state(ctx, GamePhase::idle, std::nullopt, false);
  return {};
}

Status launch_claimed(AppContext& ctx, const MinecraftProfile& profile) {
  auto prepared = prepare_game(ctx, profile);
  if (!prepared) return failed(ctx, prepared.error());
  auto& game = *prepared;
  const auto& folder = game.plan.game_dir;
  // The default folder, or one written into settings.json by hand, never went through the settings' check.
  if (splits_class_path(folder.native()))
    return failed(ctx, fail_with_string_detail(kGameDirColonRefusal, "dossier du jeu avec « : » : " + folder.string()));

  if (game.settings.staffRank) {
    // Done before fabric_add_mods_arg is called below, so that a mod the modpack already provides
    // is gone from the folder by then.
    auto removed = remove_mods_provided_by_modpack(staff_mods_dir(folder), game.mod_ids);
    if (!removed.empty()) {
      log_line("Mods personnels retirés (déjà dans le modpack) : " + join(removed, ", ") + ".");
      emit(ctx, "personal-mods-removed", Json(removed));
    }
  }
  auto servers = fetch_servers(folder, ctx.config, game.access_token);
  auto device = device_step(ctx, game.access_token);
  // Both secrets are registered before the game starts, so its very first lines can already be
  // masked. A missing certificate does not stop the launch.
  if (device.cert) register_log_secret(*device.cert);
  register_log_secret(game.access_token);

  game.progress->set_progress_label(std::string(kStartingLabel));
  game.progress->set_progress_fraction(100);

  auto personal_mods = fabric_add_mods_arg(folder, game.settings.staffRank, game.settings.personalModsEnabled);
  // Tells pass_arguments which values to look for when it chooses where the file's share of the
  // arguments begins.
  std::vector<std::string> secrets{game.access_token};
  if (device.cert) secrets.push_back(*device.cert);
  auto passed = pass_arguments(ctx, game.plan.java_executable,
                               assemble_command_line(game, servers, device, personal_mods), secrets);
  if (!passed) return failed(ctx, passed.error());
  auto started = start_game(folder, game.plan.java_executable, passed->arguments);
  if (!started) return failed(ctx, started.error());

  log_line(kGameStarted);
  // Announced before the watcher exists: a game that ends at once could otherwise have its idle
  // overwritten by a late running.
  set_game_state(ctx, GamePhase::running, std::nullopt, false);
  bool minimize = game.settings.minimizeWhilePlaying;
  if (minimize && ctx.window != nullptr) ctx.window->minimize();
  // Copied out because started is moved from below, and the catch block still needs the process
  // id.
  pid_t pid = started->pid;
  try {
    // The context is passed by reference to a detached thread, so it must outlive the game's
    // watcher. The rest is moved or copied into the thread.
    std::thread(watch_game, std::ref(ctx), std::move(*started), std::move(passed->file), personal_mods.has_value(),
                minimize)
        .detach();
  } catch (...) {
    // Nobody would ever wait for this game: it is ended here rather than left behind.
    ::kill(pid, SIGKILL);
    // Reaps the killed process, which would otherwise remain as a zombie. The rethrow then lets
    // run_claimed log the failure and reset the phase.
    wait_for_game(pid);
    throw;
  }
  return {};
}

}  // namespace

Status install_game(AppContext& ctx, const MinecraftProfile& profile) {
  return run_claimed(ctx, [&] { return install_claimed(ctx, profile); });
}

Status launch_game(AppContext& ctx, const MinecraftProfile& profile) {
  return run_claimed(ctx, [&] { return launch_claimed(ctx, profile); });
}

void register_launch_commands(CommandTable& table) {
  table["install_game"] = {CommandMode::async, [](AppContext& ctx, const Json& args) -> Answer {
                             auto profile = read_profile_arg("install_game", args);
                             // A profile that cannot be read is refused before the phase is
                             // claimed, so nothing has to be undone.
                             if (!profile) return std::unexpected(profile.error());
                             return answer_of(install_game(ctx, *profile));
                           }};
  table["launch_game"] = {CommandMode::async, [](AppContext& ctx, const Json& args) -> Answer {
                            auto profile = read_profile_arg("launch_game", args);
                            if (!profile) return std::unexpected(profile.error());
                            return answer_of(launch_game(ctx, *profile));
                          }};
}

}  // namespace orvelle
