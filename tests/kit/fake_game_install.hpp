// A game the launcher can install from the fake world: Mojang's version 1.21.1 (its real
// argument templates, no libraries), a small asset index, the logging configuration, the
// Fabric profile whose main class the stand-in provides, the stand-in as the client jar,
// and the modpack's mod files. The player's Java is the system's (no runtime download).
#pragma once
#include <string>

#include "core/json.hpp"
#include "kit/fake_world.hpp"

namespace orvelle::testkit {

class FakeGameInstall {
 public:
  // Serves the files of `modpack` (its mods' bytes are "jar " and the file name, as the
  // fake modpack signs them) under /modpack/files/{sha256}.
  FakeGameInstall(FakeWorld& world, const Json& modpack);

  // Adds the mods of another modpack document (the beta channel, a new revision).
  void serve_mod_files(const Json& modpack);

 private:
  FakeWorld& world_;
};

}  // namespace orvelle::testkit
