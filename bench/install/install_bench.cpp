// Install and repair-check figures against standard tools on the same loopback files:
// a synthetic version with many asset objects served by the fake world.
//   install:  ensure_installed on an empty folder  vs  curl --parallel --parallel-max 12 + sha1sum
//   repair:   the check pass over the installed tree  vs  find -printf '%s'
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "core/json_record.hpp"
#include "install/downloads.hpp"
#include "install/install.hpp"
#include "install/java_runtime.hpp"
#include "install/modpack_files.hpp"
#include "kit/fake_community_files.hpp"
#include "kit/fake_modpack.hpp"
#include "kit/fake_mojang.hpp"
#include "kit/temp_dir.hpp"

using namespace orvelle;
using namespace orvelle::testkit;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double timed_shell(const std::string& command) {
  auto start = Clock::now();
  if (std::system(command.c_str()) != 0) {
    std::cerr << "failed: " << command << "\n";
    std::exit(1);
  }
  return seconds_since(start);
}

// The groups the pipeline checks, built from the documents as the fake world serves them.
std::vector<DownloadGroup> groups_of(const fs::path& game, const FakeMojang& mojang, const Modpack& modpack,
                                     const std::string& api) {
  auto minecraft = *decode_version_json(mojang.version_text());
  auto fabric = *decode_version_json(mojang.fabric_profile_text());
  auto assets = *decode_asset_index(mojang.asset_index_text());
  auto runtime = *decode_runtime_manifest(mojang.runtime_manifest_text());
  auto lists = *build_game_work_lists(game, minecraft, fabric, assets,
                                      RuntimeSource{*runtime_dir(game, FakeMojang::kRuntimeComponent), &runtime},
                                      std::getenv("ORVELLE_TEST_ASSETS_URL"));
  return {{"Installation de Java", lists.runtime},
          {"Téléchargement du jeu", lists.game},
          {"Ressources du jeu", lists.assets},
          {"Installation des mods", *build_mod_items(game, modpack, api, "jeton")}};
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t assets = argc > 1 ? std::stoul(argv[1]) : 4000;
  std::size_t asset_size = argc > 2 ? std::stoul(argv[2]) : 16384;
  FakeWorld world;
  FakeMojang mojang(world, FakeGameOptions{.asset_count = assets, .asset_size = asset_size});
  FakeCommunityFiles files(world);
  world.export_environment();
  mojang.export_environment();
  Json pack = sample_release_modpack();
  files.add_modpack_mods(pack);
  Modpack modpack = *parse_modpack(write_json_compact(pack));
  TempDir dir;
  fs::path game = dir.path() / "game";
  Settings settings;

  auto groups = groups_of(game, mojang, modpack, world.base_url());
  std::size_t count = 0;
  std::uint64_t bytes = 0;
  for (const auto& g : groups)
    for (const auto& item : g.items) {
      ++count;
      bytes += item.size;
    }

  // The launcher: a fresh install of the whole game.
  ProgressReporter reporter([](const ProgressPayload&) {});
  HttpClient client = build_http_client();
  auto start = Clock::now();
  auto installed = ensure_installed({game, settings, modpack, world.base_url(), "jeton"}, client, reporter);
  double install = seconds_since(start);
  if (!installed) {
    std::cerr << "install failed: " << installed.error().message << "\n";
    return 1;
  }

  // The file passes alone (what curl and sha1sum do below), into a second empty folder.
  fs::path second = dir.path() / "second";
  auto second_groups = groups_of(second, mojang, modpack, world.base_url());
  ProgressReporter pass_reporter([](const ProgressPayload&) {});
  start = Clock::now();
  auto to_fetch = verify_groups(second_groups, pass_reporter);
  if (!download_groups(to_fetch, client, pass_reporter)) return 1;
  double passes = seconds_since(start);

  // The same files with curl, 12 at a time, then their SHA-1 (the mods' SHA-256).
  fs::path copy = dir.path() / "curl";
  {
    std::ofstream config(dir.path() / "curl.cfg");
    for (const auto& g : groups)
      for (const auto& item : g.items) {
        config << "url = \"" << item.url << "\"\noutput = \"" << (copy / item.path.lexically_relative(game)).string() << "\"\n";
        if (item.bearer) config << "header = \"Authorization: Bearer " << *item.bearer << "\"\n";
      }
  }
  std::string ca = world.ca_file().string();
  double curl = timed_shell("curl --silent --fail --parallel --parallel-max 12 --create-dirs --cacert '" + ca + "' -K '" +
                            (dir.path() / "curl.cfg").string() + "'");
  double hash = timed_shell("find '" + copy.string() + "' -type f -print0 | xargs -0 -n 500 -P 1 sha1sum >/dev/null");

  // Repair check of the installed tree, and a bare walk of it.
  double check_total = 0, walk_total = 0;
  const int rounds = 5;
  for (int i = 0; i < rounds; ++i) {
    ProgressReporter quiet([](const ProgressPayload&) {});
    auto t = Clock::now();
    auto missing = verify_groups(groups, quiet);
    check_total += seconds_since(t);
    for (const auto& g : missing)
      if (!g.items.empty()) {
        std::cerr << "check found missing files in " << g.label << "\n";
        return 1;
      }
    walk_total += timed_shell("find '" + game.string() + "' -type f -printf '%s\\n' >/dev/null");
  }
  ProgressReporter rerun_reporter([](const ProgressPayload&) {});
  auto t = Clock::now();
  if (!ensure_installed({game, settings, modpack, world.base_url(), "jeton"}, client, rerun_reporter)) return 1;
  double rerun = seconds_since(t);

  std::printf("files: %zu (%zu asset objects of %zu bytes), %.1f MiB\n", count, assets, asset_size, bytes / 1048576.0);
  std::printf("install (launcher, hashing while downloading): %.3f s\n", install);
  std::printf("check and download passes alone: %.3f s\n", passes);
  std::printf("curl --parallel-max 12: %.3f s + sha1sum: %.3f s = %.3f s\n", curl, hash, curl + hash);
  std::printf("install ratio launcher / (curl + sha1sum): %.2f (file passes alone: %.2f)\n", install / (curl + hash),
              passes / (curl + hash));
  std::printf("repair check (check pass, mean of %d): %.4f s; find -printf walk: %.4f s; ratio %.2f\n", rounds,
              check_total / rounds, walk_total / rounds, check_total / walk_total);
  std::printf("whole intact re-run (metadata, checks, finishing): %.3f s\n", rerun);
  return 0;
}
