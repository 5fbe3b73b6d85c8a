// The fake world as a program of its own, for end-to-end runs: prints nothing but its
// address, writes its port and CA where asked, and runs until SIGTERM or SIGINT.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include "core/json_record.hpp"
#include "kit/fake_admin.hpp"
#include "kit/fake_avatars.hpp"
#include "kit/fake_community.hpp"
#include "kit/fake_community_files.hpp"
#include "kit/fake_control.hpp"
#include "kit/fake_game_services.hpp"
#include "kit/fake_modpack.hpp"
#include "kit/fake_modrinth.hpp"
#include "kit/fake_mojang.hpp"
#include "kit/fake_players.hpp"
#include "kit/fake_sign_in.hpp"
#include "kit/fake_updates.hpp"
#include "kit/fake_world.hpp"

namespace {

constexpr const char* kUsage =
    "usage: fake-world [--port-file PATH] [--ca-file PATH] [--update-key-file PATH] [--update-offer X.Y.Z|none]\n"
    "                  [--update-executable PATH] [--manifest-key-file PATH] [--modpack-key-file PATH]\n"
    "                  [--demo-mods-dir PATH] [--keep-used-refresh-tokens] [--update-offer-calls-itself X.Y.Z]\n";

bool is_version(const std::string& text) {
  int dots = 0;
  bool digit = false;
  for (char c : text) {
    if (c == '.') {
      if (!digit) return false;
      ++dots;
      digit = false;
    } else if (c >= '0' && c <= '9') {
      digit = true;
    } else {
      return false;
    }
  }
  return dots == 2 && digit;
}

// Written beside and renamed, so a reader polling for the file never sees half of it.
bool write_whole(const std::filesystem::path& path, const std::string& bytes) {
  auto partial = path;
  partial += ".part";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!(out << bytes)) return false;
  }
  std::error_code ec;
  std::filesystem::rename(partial, path, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> port_file;
  std::optional<std::filesystem::path> ca_file;
  std::optional<std::filesystem::path> update_key_file;
  std::optional<std::string> update_offer = "1.13.0";
  std::optional<std::filesystem::path> update_executable;
  std::optional<std::string> update_calls_itself;
  std::optional<std::filesystem::path> manifest_key_file;
  std::optional<std::filesystem::path> modpack_key_file;
  std::optional<std::filesystem::path> demo_mods_dir;
  bool keep_used_refresh_tokens = false;
  const std::map<std::string, std::optional<std::filesystem::path>*> path_options = {
      {"--port-file", &port_file},
      {"--ca-file", &ca_file},
      {"--update-key-file", &update_key_file},
      {"--manifest-key-file", &manifest_key_file},
      {"--modpack-key-file", &modpack_key_file},
      {"--demo-mods-dir", &demo_mods_dir},
      {"--update-executable", &update_executable},
  };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (auto option = path_options.find(arg); option != path_options.end() && i + 1 < argc) {
      *option->second = argv[++i];
    } else if (arg == "--keep-used-refresh-tokens") {
      keep_used_refresh_tokens = true;
    } else if (arg == "--update-offer" && i + 1 < argc && (std::string(argv[i + 1]) == "none" || is_version(argv[i + 1]))) {
      std::string version = argv[++i];
      update_offer = version == "none" ? std::nullopt : std::optional(version);
    } else if (arg == "--update-offer-calls-itself" && i + 1 < argc && is_version(argv[i + 1])) {
      update_calls_itself = argv[++i];
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }

  // Block the stop signals before any thread starts, then wait for one of them here.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  orvelle::testkit::FakeWorld world;
  orvelle::testkit::FakeCommunity community(world);
  orvelle::testkit::FakeSignIn sign_in(world);
  // For benchmarks that start a signed-in launcher again and again and stop it at any moment.
  sign_in.keep_used_refresh_tokens(keep_used_refresh_tokens);
  // The server list and the device certificates.
  orvelle::testkit::FakeGameServices game_services(world);
  // The modpack is signed with the demo key; the launcher gets its public half.
  orvelle::testkit::FakeModpack modpack(world, orvelle::testkit::demo_modpack_seed());
  orvelle::testkit::FakeModrinth modrinth(world);
  orvelle::testkit::add_demo_modrinth_catalogue(modrinth);
  // An installable game: Mojang's and Fabric's files, the modpack's jars, the resource pack.
  orvelle::testkit::FakeMojang mojang(world, orvelle::testkit::FakeGameOptions{.asset_count = 400});
  orvelle::testkit::FakeCommunityFiles game_files(world);
  game_files.add_modpack_mods(orvelle::testkit::sample_release_modpack());
  game_files.add_modpack_mods(orvelle::testkit::sample_beta_modpack());
  // Publications go to the modpack route, which serves them from then on.
  orvelle::testkit::FakeAdmin admin(world);
  // The staff routes check publications against the key the service is configured with:
  // the demo pack's, or the one written to --manifest-key-file (as staff paste theirs into
  // the service's MANIFEST_PUBLIC_KEY), read at each publication.
  admin.set_signing_public_key(modpack.public_key_base64());
  // Only the demo's host and staff member reach the staff routes; other players get a 403.
  admin.set_staff_check([&sign_in](const std::string& token) {
    auto player = sign_in.player_of_access_token(token);
    auto demo = player ? orvelle::testkit::find_demo_player(player->name) : std::nullopt;
    return !demo || demo->role == "host" || demo->role == "staff";
  });
  if (manifest_key_file) admin.read_signing_public_key_from(*manifest_key_file);
  admin.on_published([&modpack](const std::string& channel, const std::string& envelope) {
    modpack.set_body(channel == "beta", envelope);
  });
  // The update service offers 1.13.0 (or --update-offer's version, an AppDir around
  // --update-executable), signed with a key made now: the launcher trusts it through
  // ORVELLE_TEST_UPDATE_PUBLIC_KEY, read from --update-key-file.
  orvelle::testkit::MinisignSigner update_signer;
  orvelle::testkit::FakeUpdates updates(world);
  if (update_executable && !std::filesystem::is_regular_file(*update_executable)) {
    std::cerr << "fake-world: no executable at " << *update_executable << "\n";
    return 1;
  }
  if (update_offer)
    updates.offer(update_executable ? orvelle::testkit::demo_offer(update_signer, *update_offer, *update_executable,
                                                                   update_calls_itself)
                                    : orvelle::testkit::demo_offer(update_signer, *update_offer));
  // POST /__control/update-tampered {"tampered": bool}: the archive arrives with a byte changed.
  world.route("POST", "/__control/update-tampered", [&updates](const orvelle::testkit::FakeRequest& request) {
    auto doc = orvelle::parse_json_strict(request.body);
    if (!doc || !doc->is_object() || !(*doc)["tampered"].is_boolean())
      return orvelle::testkit::FakeResponse::json(orvelle::Json{{"error", "want {\"tampered\": bool}"}}, 400);
    updates.serve_tampered((*doc)["tampered"].get<bool>());
    return orvelle::testkit::FakeResponse::json(orvelle::Json::object());
  });
  if (update_key_file && !write_whole(*update_key_file, update_signer.public_key_setting() + "\n")) {
    std::cerr << "fake-world: cannot write " << *update_key_file << "\n";
    return 1;
  }
  orvelle::testkit::add_avatar_routes(world);
  orvelle::testkit::add_control_routes(world, sign_in);
  // Where the sidebar's "Panel" lands in the demo.
  world.route("GET", "/panel", [](const orvelle::testkit::FakeRequest&) {
    return orvelle::testkit::FakeResponse::text(
        "<!doctype html><html lang=\"fr\"><title>Panel Orvelle</title><h1>Panel du staff</h1>"
        "<p>Le panel de démonstration du monde de test.</p></html>",
        200, "text/html; charset=utf-8");
  });

  std::string ca_path = world.ca_file().string();
  if (ca_file) {
    if (!write_whole(*ca_file, world.ca_pem())) {
      std::cerr << "fake-world: cannot write " << *ca_file << "\n";
      return 1;
    }
    ca_path = ca_file->string();
  }
  if (modpack_key_file && !write_whole(*modpack_key_file, modpack.public_key_base64() + "\n")) {
    std::cerr << "fake-world: cannot write " << *modpack_key_file << "\n";
    return 1;
  }
  // Older versions of the demo catalogue's mods, for a staff member to add and update.
  if (demo_mods_dir) {
    std::error_code ec;
    std::filesystem::create_directories(*demo_mods_dir, ec);
    for (const auto& jar : orvelle::testkit::demo_personal_mod_jars()) {
      if (!write_whole(*demo_mods_dir / jar.filename, jar.bytes)) {
        std::cerr << "fake-world: cannot write " << *demo_mods_dir / jar.filename << "\n";
        return 1;
      }
    }
  }
  if (port_file && !write_whole(*port_file, std::to_string(world.port()) + "\n")) {
    std::cerr << "fake-world: cannot write " << *port_file << "\n";
    return 1;
  }
  std::cout << world.base_url() << " ca=" << ca_path << std::endl;

  int received = 0;
  sigwait(&stop_signals, &received);
  return 0;
}
