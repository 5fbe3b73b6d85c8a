// The fake world as a program of its own, for end-to-end runs: prints nothing but its
// address, writes its port and CA where asked, and runs until SIGTERM or SIGINT.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "kit/fake_community.hpp"
#include "kit/fake_community_files.hpp"
#include "kit/fake_game_services.hpp"
#include "kit/fake_modpack.hpp"
#include "kit/fake_modrinth.hpp"
#include "kit/fake_mojang.hpp"
#include "kit/fake_sign_in.hpp"
#include "kit/fake_world.hpp"

namespace {

constexpr const char* kUsage = "usage: fake-world [--port-file PATH] [--ca-file PATH] [--modpack-key-file PATH]\n"
    "                  [--demo-mods-dir PATH]\n";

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
  std::optional<std::filesystem::path> modpack_key_file;
  std::optional<std::filesystem::path> demo_mods_dir;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--port-file" || arg == "--ca-file" || arg == "--modpack-key-file" || arg == "--demo-mods-dir") &&
        i + 1 < argc) {
      (arg == "--port-file"          ? port_file
       : arg == "--ca-file"          ? ca_file
       : arg == "--modpack-key-file" ? modpack_key_file
                                     : demo_mods_dir) = argv[++i];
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
  orvelle::testkit::add_community_routes(world);
  orvelle::testkit::FakeSignIn sign_in(world);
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
