// The native file pickers (GtkFileChooserNative, so a desktop portal is used where there is
// one). A command's thread waits while the dialog runs on the main loop.
#pragma once
#include <gtk/gtk.h>

#include <functional>

#include "platform/dialogs.hpp"
#include "shell/main_loop_queue.hpp"

namespace orvelle::shell {

class GtkDialogs : public Dialogs {
 public:
  // parent: window `main` at the time the dialog opens (main thread), or null.
  GtkDialogs(MainLoopQueue& queue, std::function<GtkWindow*()> parent) : queue_(queue), parent_(std::move(parent)) {}

  std::expected<std::vector<std::filesystem::path>, std::string> pick_files(const FileDialogRequest& request) override;

 private:
  MainLoopQueue& queue_;
  std::function<GtkWindow*()> parent_;
};

// "jar" → "*.[jJ][aA][rR]": GTK's patterns compare letter case exactly.
std::string any_case_pattern(std::string_view extension);

}  // namespace orvelle::shell
