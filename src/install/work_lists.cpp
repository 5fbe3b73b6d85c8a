/*
 * Turns the decoded version, Fabric, asset and runtime documents into download lists and a class
 * path. build_game_work_lists runs the steps one after another, and the first refused path or hash
 * ends the build with its error, so the caller gets no partial list. Libraries are added before
 * the client jar, which therefore stands last on the class path. Each class path entry is pushed
 * together with the download that fetches it.
 */
#include "install/work_lists.hpp"

#include <unordered_set>

#include "install/game_paths.hpp"
#include "install/metadata.hpp"
#include "install/rules.hpp"

namespace orvelle {
namespace {

constexpr std::string_view kAssetHashField = "hash d'une ressource";

// Callers add their own slash after the result, so a base ending in "maven//" and one ending in
// "maven" give the same URL.
std::string without_trailing_slashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// asset_items cuts a two-character folder name from the hash, hence the least length. Allowing hex
// digits alone also keeps slashes and dots out of a text that becomes both a path and a URL.
bool is_usable_hash(const std::string& hash) {
  return hash.size() >= 2 && std::ranges::all_of(hash, is_hex_digit);
}

Result<std::vector<DownloadItem>> runtime_items(const RuntimeSource& runtime) {
  std::vector<DownloadItem> items;
  // The manifest is dereferenced untested: a RuntimeSource must carry one that stays alive during
  // this call.
  for (const auto& [name, entry] : runtime.manifest->files) {
    if (entry.type != "file" || !entry.raw) continue;
    auto path = join_download_path(runtime.folder, name);
    if (!path) return std::unexpected(path.error());
    items.push_back({ExpectedDigest::from_sha1(entry.raw->sha1), entry.raw->url, std::move(*path), std::nullopt,
                     entry.raw->size, entry.executable, runtime.folder});
  }
  return items;
}

Status add_libraries(GameWorkLists& lists, const std::filesystem::path& game, const VersionJson& minecraft,
                     const VersionJson& fabric, const HostProfile& host) {
  // Library rules are judged with no feature set, so a rule that wants a feature to be true does
  // not hold here.
  const FeatureTable no_features;
  std::unordered_set<std::string> keys;
  // Fabric's libraries go first: when both documents have a library with the same key, Fabric's is
  // kept and Mojang's is skipped.
  for (const VersionJson* document : {&fabric, &minecraft}) {
    for (const Library& library : document->libraries) {
      if (library.rules && !rules_allow(*library.rules, no_features, host)) continue;
      auto maven = maven_path(library.name);
      // The key that detects duplicates comes from the name, so a library whose name gives no
      // Maven path is skipped even if it has an artifact.
      if (!maven) continue;
      std::string relative, url;
      ExpectedDigest digest;
      std::uint64_t size = 0;
      if (library.artifact) {
        relative = library.artifact->path;
        url = library.artifact->url;
        digest = ExpectedDigest::from_sha1(library.artifact->sha1);
        size = library.artifact->size;
      } else if (library.url) {
        relative = maven->path;
        url = without_trailing_slashes(*library.url) + "/" + relative;
        digest = ExpectedDigest::from_sha1(library.sha1);
        size = library.size.value_or(0);
      } else {
        continue;
      }
      // The key is taken only after the skips above, so a library excluded by its rules, or
      // lacking a source, does not hide a usable one with the same key later on.
      if (!keys.insert(maven->key).second) continue;
      auto path = join_class_path_download(game / "libraries", relative);
      if (!path) return std::unexpected(path.error());
      // The path is copied here first because the next statement moves it away.
      lists.class_path.push_back(*path);
      lists.game.push_back({std::move(digest), std::move(url), std::move(*path), std::nullopt, size, false});
    }
  }
  return {};
}

Status add_client_and_logging(GameWorkLists& lists, const std::filesystem::path& game, const VersionJson& minecraft) {
  auto folder = join_game_path(game / "versions", minecraft.id);
  if (!folder) return std::unexpected(folder.error());
  auto jar = join_class_path_download(*folder, minecraft.id + ".jar");
  if (!jar) return std::unexpected(jar.error());
  // The version document must have its client download set before this call; it is not tested
  // here.
  const FileRef& client = *minecraft.client;
  lists.game.push_back({ExpectedDigest::from_sha1(client.sha1), client.url, *jar, std::nullopt, client.size, false});
  lists.class_path.push_back(*jar);
  if (minecraft.logging) {
    const LoggingFile& file = minecraft.logging->file;
    auto path = join_download_path(game / "assets" / "log_configs", file.id);
    if (!path) return std::unexpected(path.error());
    lists.game.push_back({ExpectedDigest::from_sha1(file.file.sha1), file.file.url, *path, std::nullopt, file.file.size, false});
    lists.logging = LoggingPair{minecraft.logging->argument, *path};
  }
  return {};
}

Result<std::vector<DownloadItem>> asset_items(const std::filesystem::path& game, const AssetIndex& index,
                                              const std::string& assets_base) {
  std::vector<DownloadItem> items;
  items.reserve(index.objects.size());
  std::string base = without_trailing_slashes(assets_base);
  std::filesystem::path objects = game / "assets" / "objects";
  // Several names may share one object: each destination is listed once.
  std::unordered_set<std::string> seen;
  for (const auto& [name, object] : index.objects) {
    // One unusable hash fails the whole list rather than dropping that asset.
    if (!is_usable_hash(object.hash)) return std::unexpected(metadata_field_missing(kAssetHashField));
    if (!seen.insert(object.hash).second) continue;
    std::string prefix = object.hash.substr(0, 2);
    auto path = join_download_path(objects / prefix, object.hash);
    if (!path) return std::unexpected(path.error());
    // A hash starting with "ab" is fetched from base/ab/hash and stored as objects/ab/hash, the
    // same layout on both sides.
    items.push_back({ExpectedDigest{ExpectedDigest::Kind::sha1, object.hash}, base + "/" + prefix + "/" + object.hash,
                     std::move(*path), std::nullopt, object.size, false});
  }
  return items;
}

}  // namespace

Result<GameWorkLists> build_game_work_lists(const std::filesystem::path& game, const VersionJson& minecraft,
                                            const VersionJson& fabric, const AssetIndex& assets,
                                            std::optional<RuntimeSource> runtime, const std::string& assets_base,
                                            const HostProfile& host) {
  GameWorkLists lists;
  if (runtime) {
    auto items = runtime_items(*runtime);
    if (!items) return std::unexpected(items.error());
    lists.runtime = std::move(*items);
  }
  if (auto added = add_libraries(lists, game, minecraft, fabric, host); !added) return std::unexpected(added.error());
  if (auto added = add_client_and_logging(lists, game, minecraft); !added) return std::unexpected(added.error());
  auto items = asset_items(game, assets, assets_base);
  if (!items) return std::unexpected(items.error());
  lists.assets = std::move(*items);
  return lists;
}

}  // namespace orvelle
