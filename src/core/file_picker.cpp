/*
 * Asks the context's dialogs object for files and reports a missing picker and a failed one under
 * the same message, with different details.
 */
#include "core/file_picker.hpp"

#include "core/app_context.hpp"

namespace orvelle {

Result<std::vector<std::filesystem::path>> choose_files(AppContext& ctx, const FileDialogRequest& request) {
  if (ctx.dialogs == nullptr) return std::unexpected(fail_with_detail(kPickerFailed, "aucun sélecteur"));
  auto chosen = ctx.dialogs->pick_files(request);
  if (!chosen) return std::unexpected(fail_with_shell_detail(kPickerFailed, std::move(chosen.error())));
  return std::move(*chosen);
}

}  // namespace orvelle
