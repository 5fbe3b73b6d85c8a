// The application's configuration and data folders (XDG base directories).
#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace orvelle {

inline constexpr const char* kAppIdentifier = "com.orvelle.vivero";

struct AppFolders {
  // Either may be unnamed (no HOME and no XDG variable): then the error text says why.
  std::expected<std::filesystem::path, std::string> config_dir;
  std::expected<std::filesystem::path, std::string> data_dir;
};

// $XDG_CONFIG_HOME (else ~/.config) and $XDG_DATA_HOME (else ~/.local/share), each
// followed by the application identifier.
AppFolders resolve_app_folders();

}  // namespace orvelle
