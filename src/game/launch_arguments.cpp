/*
 * Turns a prepared game into the list of arguments that follows the Java executable. The settings
 * and the server list give a feature table and a placeholder table, and both then serve to expand
 * the version's argument templates. The result keeps the order Java expects: memory and other JVM
 * options, then the main class, then the game's own arguments. An argument added on the wrong side
 * of the main class therefore reaches the wrong reader.
 */
#include "game/launch_arguments.hpp"

#include "core/launcher_log.hpp"
#include "core/text.hpp"
#include "modpack/personal_mods.hpp"

namespace orvelle {
namespace {

constexpr std::string_view kLauncherName = "OrvelleVivero";
constexpr std::string_view kLauncherVersion = "1.12.3";

// The second vector is taken by value so that its strings can be moved out; a caller that passes a
// temporary copies no text.
void append(std::vector<std::string>& to, std::vector<std::string> more) {
  for (auto& item : more) to.push_back(std::move(item));
}

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace

std::vector<std::string> build_launch_arguments(const std::vector<Argument>& templates, const Placeholders& table,
                                                const FeatureTable& features) {
  std::vector<std::string> out;
  for (const auto& entry : templates) {
    if (const auto* plain = std::get_if<std::string>(&entry)) {
      out.push_back(substitute_placeholders(*plain, table));
      continue;
    }
    const auto& conditional = std::get<Conditional>(entry);
    if (!rules_allow(conditional.rules, features)) continue;
    for (const auto& value : conditional.values) out.push_back(substitute_placeholders(value, table));
  }
  return out;
}

FeatureTable launch_features(const Settings& settings, const std::vector<Server>& servers) {
  // Quick play needs both the setting and a server to join. With autoConnect on and an empty list
  // both flags are false, in step with launch_placeholders, which has no first address to give in
  // that case.
  bool quick_play = settings.autoConnect && !servers.empty();
  return FeatureTable{{"has_custom_resolution", !settings.fullscreen},
                      {"has_quick_plays_support", quick_play},
                      {"is_quick_play_multiplayer", quick_play}};
}

Placeholders launch_placeholders(const PreparedGame& game, const std::vector<Server>& servers) {
  const auto& plan = game.plan;
  std::string uuid = game.uuid;
  // The game is const, so the dashes come out of a copy: a UUID written as 8-4-4-4-12 digits
  // becomes 32 digits in a row.
  std::erase(uuid, '-');
  std::string classpath;
  for (const auto& entry : plan.class_path) {
    // The separator goes in only once there is text before it, so a, b and c give a:b:c with no
    // leading colon. It must stay equal to classpath_separator below, which templates may use for
    // lists of their own.
    if (!classpath.empty()) classpath += ':';
    classpath += path_text(entry);
  }
  return Placeholders{
      {"auth_player_name", game.username},
      {"auth_uuid", uuid},
      {"auth_access_token", game.access_token},
      {"auth_xuid", ""},
      {"clientid", ""},
      {"user_type", "msa"},
      {"version_name", plan.version_name},
      {"version_type", plan.version_type},
      {"game_directory", path_text(plan.game_dir / "instance")},
      {"assets_root", path_text(plan.game_dir / "assets")},
      {"assets_index_name", plan.asset_index_id},
      {"natives_directory", path_text(plan.natives_dir)},
      {"launcher_name", std::string(kLauncherName)},
      {"launcher_version", std::string(kLauncherVersion)},
      {"classpath", classpath},
      {"classpath_separator", ":"},
      {"library_directory", path_text(plan.game_dir / "libraries")},
      {"resolution_width", std::to_string(game.settings.windowWidth)},
      {"resolution_height", std::to_string(game.settings.windowHeight)},
      {"quickPlayMultiplayer", servers.empty() ? std::string() : servers.front().address},
      {"quickPlayPath", path_text(plan.game_dir / "instance" / "quickPlay" / "multiplayer.json")},
  };
}

GameCommandLine assemble_command_line(const PreparedGame& game, const std::vector<Server>& servers,
                                      const DeviceCertificate& device,
                                      const std::optional<std::string>& personal_mods_arg) {
  const auto& plan = game.plan;
  const auto& settings = game.settings;
  auto features = launch_features(settings, servers);
  auto table = launch_placeholders(game, servers);

  std::vector<std::string> args{"-Xms" + std::to_string(settings.ramMinMb) + "M",
                                "-Xmx" + std::to_string(settings.ramMaxMb) + "M"};
  // JVM options from the settings replace the version's defaults as a whole; the two sets are not
  // merged.
  if (!settings.jvmArgs.empty()) {
    append(args, split_jvm_args(settings.jvmArgs));
  } else {
    // The launcher's own memory options stand; the version's defaults for them do not.
    for (auto& argument : build_launch_arguments(plan.default_user_jvm_arguments, table, features))
      if (!argument.starts_with("-Xms") && !argument.starts_with("-Xmx")) args.push_back(std::move(argument));
  }
  append(args, server_properties(servers));
  if (personal_mods_arg) args.push_back(*personal_mods_arg);
  // The two device options go in together or not at all. The certificate travels as text, the key
  // only as the path of its file.
  if (device.cert && device.identity) {
    args.push_back("-Dorvelle.device.cert=" + *device.cert);
    args.push_back("-Dorvelle.device.keyfile=" + path_text(device.identity->key_file));
  }
  if (plan.logging) {
    std::string logging = plan.logging->argument;
    std::string file = path_text(plan.logging->path);
    // The search resumes after the inserted path, so a path that itself held the marker could not
    // loop for ever. With "-Dx=${path}" and "/a/b.xml", the marker is found at 4, its 7 characters
    // are replaced, and the search goes on from 12, the end of the text.
    for (std::size_t at = 0; (at = logging.find("${path}", at)) != std::string::npos; at += file.size())
      logging.replace(at, 7, file);
    args.push_back(std::move(logging));
  }
  append(args, build_launch_arguments(plan.jvm_arguments, table, features));
  // Read before the push, so that it is the index the main class is about to take.
  std::size_t main_class_at = args.size();
  args.push_back(plan.main_class);
  append(args, build_launch_arguments(plan.game_arguments, table, features));
  if (settings.fullscreen) args.emplace_back("--fullscreen");
  // Removing an argument ahead of the main class shifts that class, which is why its index goes
  // along by pointer.
  args = drop_empty_options(std::move(args), &main_class_at);

  // The jars are listed again for the log line alone; the argument itself was added above.
  if (personal_mods_arg) {
    std::size_t enabled = 0;
    for (const auto& mod : list_mod_jars(staff_mods_dir(plan.game_dir)))
      if (mod.enabled) ++enabled;
    log_line("Mods personnels chargés : " + std::to_string(enabled) + ".");
  }
  log_line("Java : " + path_text(plan.java_executable) + " — mémoire " + std::to_string(settings.ramMinMb) + "–" +
           std::to_string(settings.ramMaxMb) + " Mo");
  return GameCommandLine{std::move(args), main_class_at};
}

}  // namespace orvelle
