// The flat lists of files the game needs, built from the decoded documents: where each
// comes from, where it goes, what it must hash to. No I/O.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/command_error.hpp"
#include "install/host_profile.hpp"
#include "install/mojang_formats.hpp"

namespace orvelle {


struct ExpectedDigest {
  enum class Kind { none, sha1, sha256 };
  Kind kind = Kind::none;
  std::string hex;  // as the document gives it; compared without regard to case

  static ExpectedDigest from_sha1(const std::optional<std::string>& text) {
    return text ? ExpectedDigest{Kind::sha1, *text} : ExpectedDigest{};
  }
};

struct DownloadItem {
  ExpectedDigest digest;
  std::string url;
  std::filesystem::path path;
  std::optional<std::string> bearer;
  std::uint64_t size = 0;  // 0: unknown
  bool executable = false;
  // Not empty: the folder the file lies beneath (the Java runtime's), below which no link is
  // followed to write it.
  std::filesystem::path beneath;
};

struct DownloadGroup {
  std::string label;
  std::vector<DownloadItem> items;
};

inline constexpr std::string_view kGroupJava = "Installation de Java";
inline constexpr std::string_view kGroupGame = "Téléchargement du jeu";
inline constexpr std::string_view kGroupAssets = "Ressources du jeu";
inline constexpr std::string_view kGroupMods = "Installation des mods";

struct LoggingPair {
  std::string argument;
  std::filesystem::path path;
};

struct GameWorkLists {
  std::vector<DownloadItem> runtime;
  std::vector<DownloadItem> game;
  std::vector<DownloadItem> assets;
  std::vector<std::filesystem::path> class_path;
  std::optional<LoggingPair> logging;
};

struct RuntimeSource {
  std::filesystem::path folder;
  const RuntimeManifest* manifest;
};

// The runtime is none when the player chose a Java executable of his own.
Result<GameWorkLists> build_game_work_lists(const std::filesystem::path& game, const VersionJson& minecraft,
                                            const VersionJson& fabric, const AssetIndex& assets,
                                            std::optional<RuntimeSource> runtime, const std::string& assets_base,
                                            const HostProfile& host = this_host());

}  // namespace orvelle
