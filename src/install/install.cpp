/*
 * Brings the game folder to what the modpack asks for, then answers what the launch needs.
 * ensure_installed works in a fixed order: the version catalogue leads to the Minecraft document,
 * which together with the Fabric profile, the asset index and the Java manifest gives the lists of
 * files to check and download. Cleaning, configuration and the installed.json record come after
 * the downloads, so a failure before that point leaves the old record in place. A step wrapped in
 * a TRY macro ends the run with its own error.
 */
#include "install/install.hpp"

#include <fmt/format.h>

#include "core/build_settings.hpp"
#include "core/encoding.hpp"
#include "core/json_record.hpp"
#include "install/downloads.hpp"
#include "install/game_paths.hpp"
#include "install/java_runtime.hpp"
#include "install/metadata.hpp"
#include "install/modpack_files.hpp"
#include "install/resource_pack.hpp"
#include "install/rules.hpp"
#include "platform/atomic_file.hpp"

namespace orvelle {
namespace {

constexpr std::string_view kManifestPath = "/mc/game/version_manifest_v2.json";
constexpr std::string_view kCataloguePath = "/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json";
constexpr const char* kNativesFolders[] = {"java", "jna", "lwjgl", "netty"};

// Fixed percentages of a run.
constexpr float kStarted = 1, kVersionFetched = 3, kFabricFetched = 5, kAssetsFetched = 7, kRuntimeFetched = 9,
                kExecutableFound = 93, kModsPruned = 96;

// The document named under `folder`/{name}/{name}.json.
Result<std::filesystem::path> version_file(const std::filesystem::path& game, const std::string& name) {
  // The name is checked on its own before it is used twice: "1.20.1" gives
  // versions/1.20.1/1.20.1.json.
  auto folder = join_game_path(game / "versions", name);
  if (!folder) return std::unexpected(folder.error());
  return *folder / (name + ".json");
}

struct Runtime {
  std::filesystem::path folder;
  RuntimeManifest manifest;
};

// Goes from the version's component name to the runtime's folder and file list in two fetches: the
// catalogue gives the manifest's address for the host, then the manifest itself is read. The
// component comes from a downloaded document, so its folder is checked before anything is fetched.
Result<Runtime> fetch_runtime(const std::filesystem::path& game, HttpClient& client, const VersionJson& minecraft,
                              const HostProfile& host) {
  if (!minecraft.javaComponent) return std::unexpected(metadata_field_missing("javaVersion"));
  const std::string& component = *minecraft.javaComponent;
  auto folder = runtime_dir(game, component);
  if (!folder) return std::unexpected(folder.error());
  auto catalogue = fetch_json_with_fallback<RuntimeCatalogue>(
      client, settings_of_build::mojang_meta_url() + std::string(kCataloguePath), game / "cache" / "java-runtimes.json",
      decode_runtime_catalogue);
  if (!catalogue) return std::unexpected(catalogue.error());
  auto manifest_url = select_runtime(*catalogue, component, host);
  if (!manifest_url) return std::unexpected(manifest_url.error());
  // Checked again as a longer name, since the prefix and suffix count towards the name limit.
  auto copy = join_game_path(game / "cache", "java-" + component + ".json");
  if (!copy) return std::unexpected(copy.error());
  auto manifest = fetch_json_with_fallback<RuntimeManifest>(client, *manifest_url, *copy, decode_runtime_manifest);
  if (!manifest) return std::unexpected(manifest.error());
  return Runtime{std::move(*folder), std::move(*manifest)};
}

CommandError game_folder_write_failure(const std::error_code& error) {
  return fail_with_string_detail(kGameFolderWriteFailed, with_game_folder_advice(io_error_text(error), error));
}

// Must run after the downloads, the cleaning and the configuration, because the record states that
// this modpack is the installed one. The folder is created first so that the file has somewhere to
// go.
Status write_installed(const std::filesystem::path& game, const Modpack& modpack) {
  std::error_code ec;
  std::filesystem::create_directories(game / "instance", ec);
  if (ec) return std::unexpected(game_folder_write_failure(ec));
  Installed installed{modpack.revision, modpack.version, modpack.minecraftVersion};
  if (auto error = replace_file_atomically(installed_path(game), installed_text(installed)))
    return std::unexpected(game_folder_write_failure(error));
  return {};
}

Status create_natives(const std::filesystem::path& natives, const std::filesystem::path& game) {
  std::error_code ec;
  // create_directories reports no error for a folder that already exists, so a repeated install
  // passes through here.
  for (const char* sub : kNativesFolders) {
    std::filesystem::create_directories(natives / sub, ec);
    if (ec) return std::unexpected(game_folder_write_failure(ec));
  }
  std::filesystem::create_directories(game / "instance", ec);
  if (ec) return std::unexpected(game_folder_write_failure(ec));
  return {};
}

// Reads a result into `target`, or leaves the function with its error.
#define TRY_INTO(target, expression)                                         \
  do {                                                                       \
    auto result_ = (expression);                                             \
    if (!result_) return std::unexpected(std::move(result_.error()));        \
    target = std::move(*result_);                                            \
  } while (false)
// The same for a result whose value is not needed. The do/while makes the macro a single
// statement, which lets `if (runtime) TRY(...);` work without braces.
#define TRY(expression)                                                      \
  do {                                                                       \
    auto result_ = (expression);                                             \
    if (!result_) return std::unexpected(std::move(result_.error()));        \
  } while (false)

}  // namespace

std::filesystem::path installed_path(const std::filesystem::path& game) { return game / "instance" / "installed.json"; }

std::string installed_text(const Installed& installed) {
  Json json = Json::object();
  json["revision"] = installed.revision;
  // None is written as null, which parse_installed reads back as none.
  json["version"] = installed.version ? Json(*installed.version) : Json(nullptr);
  json["minecraftVersion"] = installed.minecraftVersion;
  return write_json_pretty(json);
}

std::expected<Installed, std::string> parse_installed(std::string_view text) {
  auto json = parse_json_strict(text);
  if (!json) return std::unexpected(json.error());
  // Comes before the member reads, which look up keys and so need an object.
  if (!json->is_object()) return std::unexpected(json_detail::type_mismatch("struct Installed", *json));
  Installed installed;
  TRY_INTO(installed.revision, required<std::uint32_t>(*json, "revision"));
  TRY_INTO(installed.version, optional<std::string>(*json, "version"));
  TRY_INTO(installed.minecraftVersion, required<std::string>(*json, "minecraftVersion"));
  return installed;
}

Result<InstalledGame> ensure_installed(const InstallRequest& request, HttpClient& client, ProgressReporter& reporter,
                                       const HostProfile& host) {
  const std::filesystem::path& game = request.game_dir;
  const Modpack& modpack = request.modpack;
  const std::string& mc = modpack.minecraftVersion;
  // A Java path in the settings turns off the managed runtime's steps below: metadata, link check,
  // tree and search for the program. The version document then needs no javaVersion either, as
  // only fetch_runtime asks for it.
  bool own_java = request.settings.javaPath.has_value();

  reporter.set_progress_label(std::string(kLabelChecking));
  reporter.set_progress_fraction(kStarted);

  VersionManifest manifest;
  TRY_INTO(manifest, fetch_json_with_fallback<VersionManifest>(
                         client, settings_of_build::mojang_manifest_url() + std::string(kManifestPath),
                         game / "cache" / "version_manifest.json", decode_version_manifest));
  // The modpack's version must equal a catalogue id exactly; the entry found gives the address of
  // its document.
  auto entry = std::ranges::find_if(manifest.versions, [&](const VersionManifestEntry& e) { return e.id == mc; });
  if (entry == manifest.versions.end())
    return std::unexpected(fail_owned_with_detail(fmt::format(fmt::runtime(kVersionNotFound), mc),
                                                  "version absente du catalogue : " + mc));

  // Holds the local copy's path for three documents in turn, so it must be set anew before each
  // fetch.
  std::filesystem::path copy;
  VersionJson minecraft;
  TRY_INTO(copy, version_file(game, mc));
  TRY_INTO(minecraft, fetch_version_json(client, entry->url, copy));
  reporter.set_progress_fraction(kVersionFetched);

  const std::string& loader = modpack.fabricLoaderVersion;
  // Both names are encoded because a "/" inside one would otherwise split the address differently.
  // The local name below uses them as they are and relies on join_game_path.
  std::string fabric_url = settings_of_build::fabric_meta_url() + "/v2/versions/loader/" + percent_encode_segment(mc) +
                           "/" + percent_encode_segment(loader) + "/profile/json";
  VersionJson fabric;
  TRY_INTO(copy, version_file(game, "fabric-loader-" + loader + "-" + mc));
  TRY_INTO(fabric, fetch_version_json(client, fabric_url, copy));
  reporter.set_progress_fraction(kFabricFetched);

  // The decoder accepts a document without it, as it also reads the Fabric profile. The test has
  // to stay ahead of the lines that read assetIndex directly, here and in the final answer.
  if (!minecraft.assetIndex) return std::unexpected(metadata_field_missing("assetIndex"));
  AssetIndex assets;
  // The id itself must be a sound name: "" or ".." would pass once ".json" is appended.
  TRY_INTO(copy, join_game_path(game / "assets" / "indexes", minecraft.assetIndex->id));
  // += lengthens the last component, so "17" becomes "17.json"; /= would start a new one.
  copy += ".json";
  TRY_INTO(assets, fetch_json_with_fallback<AssetIndex>(client, minecraft.assetIndex->url, copy, decode_asset_index));
  reporter.set_progress_fraction(kAssetsFetched);

  if (!minecraft.client) return std::unexpected(metadata_field_missing("downloads.client"));

  std::optional<Runtime> runtime;
  if (!own_java) {
    TRY_INTO(runtime, fetch_runtime(game, client, minecraft, host));
    reporter.set_progress_fraction(kRuntimeFetched);
  }

  GameWorkLists lists;
  std::optional<RuntimeSource> runtime_source;
  // The source points into `runtime`, so `runtime` must not be reset or moved from while the lists
  // are built.
  if (runtime) runtime_source = RuntimeSource{runtime->folder, &runtime->manifest};
  TRY_INTO(lists, build_game_work_lists(game, minecraft, fabric, assets, runtime_source,
                                        settings_of_build::assets_url(), host));
  std::vector<DownloadItem> mods;
  TRY_INTO(mods, build_mod_items(game, modpack, request.api_base, request.access_token));
  // The Java group must stay first, because the link check below takes missing.front() for it.
  // Three lists are moved out of `lists` here; its class path and logging pair stay usable until
  // the return.
  std::vector<DownloadGroup> groups{{std::string(kGroupJava), std::move(lists.runtime)},
                                    {std::string(kGroupGame), std::move(lists.game)},
                                    {std::string(kGroupAssets), std::move(lists.assets)},
                                    {std::string(kGroupMods), std::move(mods)}};

  auto missing = verify_groups(groups, reporter);
  // Placed ahead of the downloads so that a refusal ends the run before they start.
  if (runtime) TRY(refuse_runtime_files_through_links(runtime->folder, missing.front().items));
  TRY(download_groups(missing, client, reporter));

  reporter.set_progress_label(std::string(kLabelFinishing));
  reporter.set_progress_fraction(kDownloadEnd);
  std::filesystem::path java;
  if (own_java) {
    java = *request.settings.javaPath;
  } else {
    // The tree is completed from the manifest once its files are downloaded, and before the search
    // for the java program, which looks at what is on disk.
    TRY(materialize_runtime_tree(runtime->folder, runtime->manifest));
    TRY_INTO(java, require_java_executable(java_executable(runtime->folder), runtime->folder));
  }
  reporter.set_progress_fraction(kExecutableFound);

  std::vector<std::string> names;
  for (const ModFile& mod : modpack.mods) names.push_back(mod.file);
  auto mods_folder = game / "instance" / "mods";
  // Runs only once the downloads have succeeded: a run that fails earlier keeps the old jars.
  if (auto error = prune_stray_mods(mods_folder, mods_folder, names))
    return std::unexpected(fail_with_io_detail(kPruneFailed, error));
  reporter.set_progress_fraction(kModsPruned);

  TRY(write_config_files(game, modpack.configs));
  // No result is taken from this step, so unlike its neighbours it does not make the install
  // return an error.
  resource_pack_step(game, request.api_base, request.access_token);
  TRY(write_installed(game, modpack));

  std::filesystem::path natives;
  TRY_INTO(natives, natives_dir(game, minecraft.id));
  TRY(create_natives(natives, game));

  auto arguments = combine_arguments(minecraft, fabric);
  // The values are positional and must follow the order of InstalledGame's fields. The name and
  // main class come from the Fabric profile, while the type and asset index id come from the
  // Minecraft document.
  return InstalledGame{game,
                       std::move(java),
                       fabric.id,
                       minecraft.type,
                       fabric.mainClass,
                       std::move(lists.class_path),
                       minecraft.assetIndex->id,
                       std::move(natives),
                       std::move(arguments.game),
                       std::move(arguments.jvm),
                       std::move(arguments.default_user_jvm),
                       std::move(lists.logging)};
}

}  // namespace orvelle
