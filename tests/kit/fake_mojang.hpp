// Mojang's services and Fabric's in the fake world, serving an installable game: the real
// 1.21.1 documents (hosts rewritten to the world, digests of generated files), a
// synthetic asset index, a Java runtime whose bin/java runs the system's JDK, and Fabric's
// loader profile with its Maven files. Everything is generated when the object is made.
#pragma once
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/fake_world.hpp"

namespace orvelle::testkit {

struct FakeGameOptions {
  std::size_t asset_count = 40;
  std::size_t asset_size = 200;
  std::size_t library_size = 1024;
  // Libraries and the client jar at the sizes the real document gives (the client is then
  // no launchable game): for benchmarks.
  bool real_file_sizes = false;
  // The asset objects' sizes one by one; when given, they replace asset_count and asset_size.
  std::vector<std::size_t> asset_sizes;
  std::string fabric_loader = "0.16.9";
  // A pause inside every file answer (counted in flight), to make overlaps visible.
  std::chrono::milliseconds file_delay{0};
};

class FakeMojang {
 public:
  explicit FakeMojang(FakeWorld& world, FakeGameOptions options = {});

  // ORVELLE_TEST_ASSETS_URL at this world's asset folder (after FakeWorld::export_environment).
  void export_environment() const;

  static constexpr const char* kVersion = "1.21.1";
  static constexpr const char* kRuntimeComponent = "java-runtime-delta";
  std::string fabric_id() const;  // fabric-loader-{loader}-1.21.1

  // Every downloadable file the world serves: request path to bytes.
  const std::map<std::string, std::string>& files() const { return files_; }
  bool is_file_path(const std::string& path) const { return files_.contains(path); }
  // Paths of the files of one kind: "runtime", "libraries", "client", "log", "assets", "maven".
  std::vector<std::string> file_paths(const std::string& kind) const;

  // The documents as served.
  const std::string& manifest_text() const { return manifest_; }
  const std::string& version_text() const { return version_; }
  const std::string& asset_index_text() const { return asset_index_; }
  const std::string& catalogue_text() const { return catalogue_; }
  const std::string& runtime_manifest_text() const { return runtime_manifest_; }
  std::string fabric_profile_text() const;

  // The Java program the runtime's bin/java hands over to.
  static std::filesystem::path system_java();

 private:
  void add_file(const std::string& kind, const std::string& path, std::string bytes);
  FakeResponse file_answer(const FakeRequest& request) const;

  FakeWorld& world_;
  FakeGameOptions options_;
  std::string base_;
  std::map<std::string, std::string> files_;
  std::map<std::string, std::vector<std::string>> kinds_;
  std::string manifest_, version_, asset_index_, catalogue_, runtime_manifest_;
  std::string fabric_maven_base_;
};

}  // namespace orvelle::testkit
