// Records of the Mojang and Fabric documents the install reads: version manifest, version
// document (also the Fabric loader profile), asset index, Java runtime catalogue and
// runtime manifest. Keys not listed are ignored; a key twice in a record refuses the
// document, a name twice in a map keeps the later entry.
#pragma once
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvelle {

struct FileRef {
  std::string url;
  std::optional<std::string> sha1;
  std::uint64_t size = 0;
};

struct VersionManifestEntry {
  std::string id;
  std::string url;
};

struct VersionManifest {
  std::vector<VersionManifestEntry> versions;
};

struct VersionRange {
  std::optional<std::string> min;
  std::optional<std::string> max;
};

struct OsRule {
  std::optional<std::string> name;
  std::optional<std::string> arch;
  std::optional<VersionRange> versionRange;
};

struct Rule {
  std::string action;
  std::optional<OsRule> os;
  std::optional<std::map<std::string, bool>> features;
};

struct Conditional {
  std::vector<Rule> rules;
  std::vector<std::string> values;
  bool single = true;  // `value` was one string rather than a list
};

// A plain template, or templates that apply when their rules allow.
using Argument = std::variant<std::string, Conditional>;

struct Arguments {
  std::vector<Argument> game;
  std::vector<Argument> jvm;
  std::vector<Argument> default_user_jvm;
};

struct LibraryArtifact {
  std::string path;
  std::string url;
  std::optional<std::string> sha1;
  std::uint64_t size = 0;
};

struct Library {
  std::string name;
  std::optional<LibraryArtifact> artifact;  // downloads.artifact
  std::optional<std::string> url;
  std::optional<std::vector<Rule>> rules;
  std::optional<std::string> sha1;
  std::optional<std::uint64_t> size;
};

struct AssetIndexRef {
  std::string id;
  std::string url;
};

struct LoggingFile {
  std::string id;
  FileRef file;
};

struct LoggingClient {
  std::string argument;
  LoggingFile file;
};

struct VersionJson {
  std::string id;
  std::string mainClass;
  std::string type;
  Arguments arguments;
  std::vector<Library> libraries;
  std::optional<AssetIndexRef> assetIndex;
  std::optional<FileRef> client;  // downloads.client
  std::optional<std::string> javaComponent;  // javaVersion.component, when javaVersion is given
  std::optional<LoggingClient> logging;  // logging.client
};

struct AssetObject {
  std::string hash;
  std::uint64_t size = 0;
};

struct AssetIndex {
  std::map<std::string, AssetObject> objects;
};

struct RuntimeEntry {
  FileRef manifest;
};

// platform -> component -> entries
using RuntimeCatalogue = std::map<std::string, std::map<std::string, std::vector<RuntimeEntry>>>;

struct RuntimeFile {
  std::string type;
  bool executable = false;
  std::optional<FileRef> raw;  // downloads.raw
  std::optional<std::string> target;
};

struct RuntimeManifest {
  std::map<std::string, RuntimeFile> files;
};

// From the complete bytes of a document to its record, or the reader's error text.
std::expected<VersionManifest, std::string> decode_version_manifest(std::string_view text);
std::expected<VersionJson, std::string> decode_version_json(std::string_view text);
std::expected<AssetIndex, std::string> decode_asset_index(std::string_view text);
std::expected<RuntimeCatalogue, std::string> decode_runtime_catalogue(std::string_view text);
std::expected<RuntimeManifest, std::string> decode_runtime_manifest(std::string_view text);

inline constexpr std::string_view kArgumentMismatch = "data did not match any variant of untagged enum Argument";

}  // namespace orvelle
