// Modrinth in the fake world: the API's POST /v2/version_files and
// /v2/version_files/update over a catalogue of versions, and the file host's downloads
// under /modrinth-files/. The launcher's API base is `api_url()` (set it with
// `export_api_url`); the file host is the world's own 127.0.0.1.
#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/fake_world.hpp"

namespace orvelle::testkit {

struct FakeModrinthFile {
  std::string filename;
  std::string bytes;
  bool primary = true;
  std::optional<std::string> url;  // none: the file host's own address (given: served at its path too)
  std::optional<Json> hashes;      // none: the real sha1 and sha512 of `bytes`
};

struct FakeModrinthVersion {
  std::string id;
  std::string project_id;
  std::string version_number;
  std::string version_type = "release";
  std::vector<std::string> game_versions;
  std::vector<std::string> loaders = {"fabric"};
  std::string date_published;
  std::vector<FakeModrinthFile> files;
};

class FakeModrinth {
 public:
  explicit FakeModrinth(FakeWorld& world);

  std::string api_url() const;  // base address followed by "/v2"
  void export_api_url() const;  // ORVELLE_TEST_MODRINTH_API_URL
  std::string file_url(const FakeModrinthVersion& version, const FakeModrinthFile& file) const;

  void add(FakeModrinthVersion version);
  void clear();
  Json version_json(const FakeModrinthVersion& version) const;

 private:
  FakeResponse version_files(const FakeRequest& request);
  FakeResponse latest_versions(const FakeRequest& request);
  FakeResponse file(const FakeRequest& request);
  const FakeModrinthVersion* version_with_file(const std::string& sha1_hex) const;

  FakeWorld& world_;
  mutable std::mutex lock_;
  std::vector<FakeModrinthVersion> versions_;
};

// A few real-looking mods with an older and a newer version each, for the demo: their older
// jars are the ones `demo_personal_mod_jars` gives.
void add_demo_modrinth_catalogue(FakeModrinth& modrinth);
std::vector<FakeModrinthFile> demo_personal_mod_jars();

}  // namespace orvelle::testkit
