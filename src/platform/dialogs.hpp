// Native file pickers. Commands call them from their own thread and wait for the player.
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace orvelle {

struct FileFilter {
  std::string name;                     // shown to the player, e.g. "Mods Fabric"
  std::vector<std::string> extensions;  // without the dot, matched in any letter case
};

struct FileDialogRequest {
  std::string title;
  bool multiple = false;
  std::vector<FileFilter> filters;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The chosen local paths; empty when the player cancelled. The error says why no dialog
  // could be shown; callers turn it into their own message.
  virtual std::expected<std::vector<std::filesystem::path>, std::string> pick_files(
      const FileDialogRequest& request) = 0;
};

}  // namespace orvelle
