// The community API's game files in the fake world: the modpack's mod jars by SHA-256
// (GET /modpack/files/{sha256}, a bearer token required) and the resource pack (its
// address at GET /resourcepack, bearer required; its description and archive under it).
#pragma once
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "kit/fake_world.hpp"

namespace orvelle::testkit {

class FakeCommunityFiles {
 public:
  explicit FakeCommunityFiles(FakeWorld& world);

  // Serves the bytes under their SHA-256; answers the hexadecimal digest.
  std::string add_file(std::string bytes);
  // The jars of a modpack document made by fake_modpack ("jar " followed by the file name).
  void add_modpack_mods(const Json& modpack);
  // An answer with a mod entry for these bytes: {file, sha256, size} plus the given names.
  static Json mod_entry(const std::string& id, const std::string& file, const std::string& bytes);

  // The pack the API offers; none: the address answers {"url": null}.
  void set_resource_pack(std::optional<std::string> archive);
  const std::string& resource_pack() const { return pack_; }
  std::string resource_pack_hash() const;
  static std::string sample_resource_pack();

 private:
  FakeWorld& world_;
  mutable std::mutex lock_;
  std::map<std::string, std::string> files_;
  std::string pack_;
  bool pack_offered_ = true;
};

}  // namespace orvelle::testkit
