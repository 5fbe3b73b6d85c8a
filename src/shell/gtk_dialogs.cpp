/*
 * Opens a native file picker and returns the chosen paths to the caller, which blocks until the
 * user answers. On the main thread the dialog runs in a nested loop; from other threads it is
 * queued to the main loop and the answer comes back through a promise. A cancelled dialog gives an
 * empty list, while an error means there was no window to open it over.
 */
#include "shell/gtk_dialogs.hpp"

#include <cctype>
#include <fstream>
#include <future>
#include <memory>
#include <optional>

#include "core/build_settings.hpp"

namespace orvelle::shell {
namespace {

constexpr const char* kAccept = "_Ouvrir";
constexpr const char* kCancel = "_Annuler";
constexpr const char* kNoWindow = "aucune fenêtre pour ouvrir le sélecteur de fichiers";

using Choice = std::expected<std::vector<std::filesystem::path>, std::string>;

GtkFileChooserNative* build_dialog(const FileDialogRequest& request, GtkWindow* parent) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(request.title.c_str(), parent,
                                                             GTK_FILE_CHOOSER_ACTION_OPEN, kAccept, kCancel);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), request.multiple);
  // Limits the choice to local files, so that each one has a filename for chosen to read.
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  for (const auto& f : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    // A file matches the filter when it fits any one of its patterns.
    for (const auto& extension : f.extensions) gtk_file_filter_add_pattern(filter, any_case_pattern(extension).c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);  // takes the floating reference
  }
  return dialog;
}

std::vector<std::filesystem::path> chosen(GtkFileChooserNative* dialog) {
  std::vector<std::filesystem::path> paths;
  // The caller owns both the list and its strings, so each string is freed once copied and the
  // list after them.
  GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
  for (GSList* n = names; n != nullptr; n = n->next) {
    paths.emplace_back(static_cast<char*>(n->data));
    g_free(n->data);
  }
  g_slist_free(names);
  return paths;
}

struct PendingDialog {
  GtkFileChooserNative* dialog;
  std::shared_ptr<std::promise<Choice>> answer;  // the waiting command holds the future
};

// Takes ownership of the pending record, so it is freed on return. The paths are read from the
// dialog before its reference is dropped, and any response other than accept counts as a cancel.
void on_response(GtkNativeDialog*, gint response, gpointer data) {
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  pending->answer->set_value(response == GTK_RESPONSE_ACCEPT ? chosen(pending->dialog)
                                                            : std::vector<std::filesystem::path>{});
  g_object_unref(pending->dialog);
}

#ifdef ORVELLE_TEST_HOOKS
// WebDriver cannot drive a native dialog: a test writes the next answer into the file this
// variable names, one path a line or nothing for a cancelled dialog, and sees the file go
// once it was taken. No file is a cancelled dialog too. A release build has no such branch.
std::optional<Choice> scripted_choice() {
  auto script = settings_of_build::test_value("ORVELLE_TEST_PICKER_FILE");
  if (!script) return std::nullopt;
  std::vector<std::filesystem::path> paths;
  {
    // The block closes the file before it is removed.
    std::ifstream in(*script);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) paths.emplace_back(line);
  }
  std::error_code ignored;
  // The error code overload keeps a missing file from throwing.
  std::filesystem::remove(*script, ignored);
  return Choice(std::move(paths));
}
#endif

}  // namespace

std::string any_case_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    // std::isalpha is undefined for negative values, which a plain char can hold for bytes outside
    // ASCII.
    auto u = static_cast<unsigned char>(c);
    // Letters become a two-case set and other characters stay as they are: "mp4" gives
    // "*.[mM][pP]4".
    if (std::isalpha(u)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      // Escaped so that a pattern character in the extension matches only itself.
      pattern += '\\';
      pattern += c;
    } else {
      pattern += c;
    }
  }
  return pattern;
}

Choice GtkDialogs::pick_files(const FileDialogRequest& request) {
#ifdef ORVELLE_TEST_HOOKS
  if (auto scripted = scripted_choice()) return std::move(*scripted);
#endif
  // True when this thread is running the default main context; blocking on the future here would
  // stop the loop that has to show the dialog.
  if (g_main_context_is_owner(g_main_context_default())) {
    // Called on the main thread itself: a nested loop, since waiting would block the dialog.
    GtkWindow* parent = parent_();
    if (parent == nullptr) return std::unexpected(std::string(kNoWindow));
    GtkFileChooserNative* dialog = build_dialog(request, parent);
    gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog));
    Choice out = response == GTK_RESPONSE_ACCEPT ? chosen(dialog) : std::vector<std::filesystem::path>{};
    g_object_unref(dialog);
    return out;
  }
  // Shared because both the queued job and the pending dialog hold it until the answer is set.
  auto promise = std::make_shared<std::promise<Choice>>();
  auto future = promise->get_future();
  queue_.post([this, request, promise] {
    // The window is looked up when the job runs, on the main thread, since it may have closed
    // after the call was queued.
    GtkWindow* parent = parent_();
    if (parent == nullptr) return promise->set_value(std::unexpected(std::string(kNoWindow)));
    // Freed by on_response, which receives it as the signal's data.
    auto* pending = new PendingDialog{build_dialog(request, parent), promise};
    g_signal_connect(pending->dialog, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(pending->dialog));
  });
  // Waits without a time limit, so the main loop must keep running until the user answers.
  return future.get();
}

}  // namespace orvelle::shell
