// A staff member's launcher against the fake world: the signed modpack, Modrinth, a session,
// the staff rank in the settings and a folder of source jars.
#pragma once
#include <filesystem>

#include "core/settings.hpp"
#include "kit/fake_modpack.hpp"
#include "kit/fake_modpack_jar.hpp"
#include "kit/fake_modrinth.hpp"
#include "kit/headless_app.hpp"
#include "kit/temp_dir.hpp"

namespace orvelle::testkit {

// Sets up a launcher against fake servers, with the staff rank saved in its settings and, by
// default, a session. put() writes straight into the personal mods folder, as if a mod were
// already installed, while source() writes outside it, for files to be added. The folder is
// created by the first put(), so tests can check that a command didn't create it.
struct StaffWorld {
  explicit StaffWorld(bool staff = true, bool signed_in = true) {
    world.export_environment();
    modpack.export_key();
    modrinth.export_api_url();
    Settings settings;
    settings.staffRank = staff;
    settings.betaChannel = false;
    // Throws so that no test runs on default settings by mistake.
    if (!save_settings_file(app.context().folders, settings)) throw std::runtime_error("settings not saved");
    if (signed_in) app.context().session.set_session("minecraft-access-token-0123456789");
  }

  std::filesystem::path game() const { return app.data_dir() / "game"; }
  std::filesystem::path folder() const { return game() / "instance" / "mods-staff"; }
  std::filesystem::path source(const std::string& name, const std::string& bytes) {
    write_file(sources.path() / name, bytes);
    return sources.path() / name;
  }
  void put(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(folder());
    write_file(folder() / name, bytes);
  }

  // The order matters: the fakes and the app are built from world, so it must come first, and it
  // is destroyed after them.
  FakeWorld world;
  FakeModpack modpack{world};
  FakeModrinth modrinth{world};
  HeadlessApp app{test_auth_config(world.base_url())};
  TempDir sources;
};

// version is a Json so that nullptr can stand for a mod without a known version.
inline Json personal_mod(const std::string& file, const std::string& name, Json version, std::uint64_t size, bool enabled,
                         std::vector<std::string> issues = {}) {
  return Json{{"file", file}, {"name", name}, {"version", std::move(version)}, {"size", size}, {"enabled", enabled}, {"issues", issues}};
}

}  // namespace orvelle::testkit
