// Install and repair-check figures against standard tools on the same loopback files: the
// real 1.21.1 document with its libraries and client jar at their real sizes, and 4,000
// asset objects in the size mix of the real index, served by the fake world over TLS.
//   cold:  ensure_installed on an empty folder, in a process of its own so that its CPU time
//          is its own (the server runs here)  vs  curl --parallel --parallel-max 12 + sha1sum -c
//   warm:  the check pass over the installed tree  vs  find -printf '%s'
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>

#include "core/json_record.hpp"
#include "install/downloads.hpp"
#include "install/install.hpp"
#include "install/java_runtime.hpp"
#include "install/modpack_files.hpp"
#include "kit/fake_community_files.hpp"
#include "kit/fake_modpack.hpp"
#include "kit/fake_mojang.hpp"
#include "kit/temp_dir.hpp"

extern char** environ;

using namespace orvelle;
using namespace orvelle::testkit;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kInstallMode = "--install-into";
constexpr const char* kToken = "jeton";

struct Cost {
  double wall = 0;
  double cpu = 0;  // user + system
};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double cpu_seconds(const rusage& usage) {
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double cpu_of(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return cpu_seconds(usage);
}

// A shell command's time, its CPU counted from its waited-for processes.
Cost timed_shell(const std::string& command) {
  double cpu = cpu_of(RUSAGE_CHILDREN);
  auto start = Clock::now();
  if (std::system(command.c_str()) != 0) {
    std::cerr << "failed: " << command << "\n";
    std::exit(1);
  }
  return {seconds_since(start), cpu_of(RUSAGE_CHILDREN) - cpu};
}

// The launcher's install in a process of its own: this program again, in install mode.
Cost timed_install(const fs::path& game, const std::string& api) {
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string folder = game.string();
  char* argv[] = {self.data(), const_cast<char*>(kInstallMode), folder.data(), const_cast<char*>(api.c_str()), nullptr};
  auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ) != 0) {
    std::cerr << "cannot start " << self << "\n";
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  double wall = seconds_since(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::cerr << "install failed\n";
    std::exit(1);
  }
  return {wall, cpu_seconds(usage)};
}

Modpack bench_modpack() { return *parse_modpack(write_json_compact(sample_release_modpack())); }

int install_into(const fs::path& game, const std::string& api) {
  Modpack modpack = bench_modpack();
  Settings settings;
  ProgressReporter reporter([](const ProgressPayload&) {});
  HttpClient client = build_http_client();
  auto installed = ensure_installed({game, settings, modpack, api, kToken}, client, reporter);
  if (!installed) {
    std::cerr << "install failed: " << installed.error().message << "\n";
    return 1;
  }
  return 0;
}

// The real index's mix: 83 % of 1–50 KiB, 14 % of 50–300 KiB, 3 % of 0.3–2 MiB and a dozen
// of 2–5 MiB, sizes spread evenly on a log scale within each band, bands shuffled together.
std::vector<std::size_t> realistic_asset_sizes() {
  struct Band {
    std::size_t count;
    double low, high;  // KiB
  } bands[] = {{3308, 1, 50}, {560, 50, 300}, {120, 300, 2048}, {12, 2048, 5120}};
  std::mt19937_64 random(23);
  auto unit = [&] { return static_cast<double>(random() >> 11) * 0x1.0p-53; };
  std::vector<std::size_t> sizes;
  for (const Band& band : bands)
    for (std::size_t i = 0; i < band.count; ++i)
      sizes.push_back(static_cast<std::size_t>(1024 * band.low * std::pow(band.high / band.low, unit())));
  for (std::size_t i = sizes.size() - 1; i > 0; --i) std::swap(sizes[i], sizes[random() % (i + 1)]);
  return sizes;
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
          {"Installation des mods", *build_mod_items(game, modpack, api, kToken)}};
}

// curl's configuration for every file of `groups` into `copy`, and the digest lists that
// sha1sum -c and sha256sum -c check afterwards.
void write_curl_inputs(const std::vector<DownloadGroup>& groups, const fs::path& game, const fs::path& copy,
                       const fs::path& dir) {
  std::ofstream config(dir / "curl.cfg");
  std::ofstream sha1(dir / "sha1.txt");
  std::ofstream sha256(dir / "sha256.txt");
  for (const auto& g : groups)
    for (const auto& item : g.items) {
      std::string out = (copy / item.path.lexically_relative(game)).string();
      config << "url = \"" << item.url << "\"\noutput = \"" << out << "\"\n";
      if (item.bearer) config << "header = \"Authorization: Bearer " << *item.bearer << "\"\n";
      if (item.digest.kind == ExpectedDigest::Kind::sha1) sha1 << item.digest.hex << "  " << out << "\n";
      if (item.digest.kind == ExpectedDigest::Kind::sha256) sha256 << item.digest.hex << "  " << out << "\n";
    }
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == kInstallMode) return install_into(argv[2], argv[3]);
  int rounds = argc > 1 ? std::stoi(argv[1]) : 3;

  FakeWorld world;
  FakeMojang mojang(world, FakeGameOptions{.real_file_sizes = true, .asset_sizes = realistic_asset_sizes()});
  FakeCommunityFiles files(world);
  world.export_environment();
  mojang.export_environment();
  Json pack = sample_release_modpack();
  files.add_modpack_mods(pack);
  Modpack modpack = bench_modpack();
  TempDir dir;
  std::string api = world.base_url();

  auto reference_groups = groups_of(dir.path() / "game", mojang, modpack, api);
  std::size_t count = 0;
  std::uint64_t bytes = 0;
  for (const auto& g : reference_groups)
    for (const auto& item : g.items) {
      ++count;
      bytes += item.size;
    }
  std::printf("files: %zu (%zu asset objects), %.1f MB\n", count, reference_groups[2].items.size(), bytes / 1e6);

  // Cold installs, the launcher's and the tools', one after the other in each round.
  std::string ca = world.ca_file().string();
  std::vector<double> install_wall, install_cpu, tools_wall, tools_cpu;
  for (int round = 1; round <= rounds; ++round) {
    fs::path game = dir.path() / "game";
    fs::remove_all(game);
    Cost install = timed_install(game, api);

    fs::path copy = dir.path() / "curl";
    fs::remove_all(copy);
    write_curl_inputs(groups_of(game, mojang, modpack, api), game, copy, dir.path());
    Cost curl = timed_shell("curl --silent --no-progress-meter --fail --parallel --parallel-max 12 --create-dirs --cacert '" + ca + "' -K '" +
                            (dir.path() / "curl.cfg").string() + "'");
    Cost sums = timed_shell("cd / && sha1sum -c --quiet '" + (dir.path() / "sha1.txt").string() +
                            "' && sha256sum -c --quiet '" + (dir.path() / "sha256.txt").string() + "'");
    std::printf("cold %d: launcher %.3f s (CPU %.3f s); curl %.3f s (CPU %.3f s) + sha1sum -c %.3f s (CPU %.3f s)\n", round,
                install.wall, install.cpu, curl.wall, curl.cpu, sums.wall, sums.cpu);
    install_wall.push_back(install.wall);
    install_cpu.push_back(install.cpu);
    tools_wall.push_back(curl.wall + sums.wall);
    tools_cpu.push_back(curl.cpu + sums.cpu);
  }

  // Warm checks of the launcher's installed tree, and bare walks of it.
  fs::path game = dir.path() / "game";
  auto groups = groups_of(game, mojang, modpack, api);
  const int checks = 5;
  std::vector<double> check_wall, check_cpu, walk_wall, walk_cpu;
  for (int i = 0; i < checks; ++i) {
    ProgressReporter quiet([](const ProgressPayload&) {});
    double cpu = cpu_of(RUSAGE_SELF);
    auto start = Clock::now();
    auto missing = verify_groups(groups, quiet);
    check_wall.push_back(seconds_since(start));
    check_cpu.push_back(cpu_of(RUSAGE_SELF) - cpu);
    for (const auto& g : missing)
      if (!g.items.empty()) {
        std::cerr << "check found missing files in " << g.label << "\n";
        return 1;
      }
    Cost walk = timed_shell("find '" + game.string() + "' -type f -printf '%s\\n' >/dev/null");
    walk_wall.push_back(walk.wall);
    walk_cpu.push_back(walk.cpu);
  }
  Cost rerun = timed_install(game, api);

  double iw = median(install_wall), ic = median(install_cpu), tw = median(tools_wall), tc = median(tools_cpu);
  double cw = median(check_wall), cc = median(check_cpu), ww = median(walk_wall), wc = median(walk_cpu);
  std::printf("cold install, median of %d: launcher %.3f s (CPU %.3f s); curl + sha1sum -c %.3f s (CPU %.3f s)\n", rounds,
              iw, ic, tw, tc);
  std::printf("  ratio launcher / tools: time %.2f, CPU %.2f\n", iw / tw, ic / tc);
  std::printf("warm check, median of %d: check pass %.4f s (CPU %.4f s); find -printf walk %.4f s (CPU %.4f s)\n", checks,
              cw, cc, ww, wc);
  std::printf("  ratio check / walk: time %.2f, CPU %.2f\n", cw / ww, cc / wc);
  std::printf("whole intact re-run (metadata, checks, finishing): %.3f s (CPU %.3f s)\n", rerun.wall, rerun.cpu);
  return 0;
}
