/*
 * Lets a signed-in staff member choose one picture from disk, uploads it and answers its full
 * address. The steps run in a fixed order: session token, dialog, file metadata, bounded read,
 * upload, answer. A failure at one step ends the command there, so no request goes out for a file
 * that was refused.
 */
#include "community/article_image.hpp"

#include <filesystem>

#include "community/community_api.hpp"
#include "core/admin_request.hpp"
#include "core/file_picker.hpp"
#include "platform/file_read.hpp"

namespace orvelle {
namespace {

constexpr std::string_view kUnreadable = "Fichier illisible.";
constexpr std::string_view kTooLarge = "Image trop lourde (8 Mo au maximum).";
constexpr std::string_view kImagesPath = "/articles/images";
constexpr std::string_view kPathMissing = "/articles/images : chemin absent";

FileDialogRequest image_dialog() {
  return FileDialogRequest{.title = {}, .multiple = false, .filters = {{"Images", {"png", "jpg", "jpeg", "gif", "webp"}}}};
}

// One byte more than allowed at most: a file that grew since its size was checked is refused
// without being read whole.
Result<std::string> read_bounded(const std::filesystem::path& file) {
  // The limit passed is 8,388,609 bytes. A file of exactly 8,388,608 bytes comes back whole and
  // passes, while a result one byte longer proves the file is over the limit.
  auto bytes = read_file_prefix(file, kArticleImageMaxBytes + 1);
  if (!bytes) return std::unexpected(fail_with_io_detail(kUnreadable, bytes.error()));
  if (bytes->size() > kArticleImageMaxBytes)
    return std::unexpected(fail_with_string_detail(kTooLarge, "plus de " + std::to_string(kArticleImageMaxBytes) + " octets"));
  return std::move(*bytes);
}

}  // namespace

Result<std::optional<std::string>> pick_article_image(AppContext& ctx) {
  // Checked first, so nobody without a session gets as far as the dialog.
  auto token = ctx.session.require_session();
  if (!token) return std::unexpected(token.error());
  auto chosen = choose_files(ctx, image_dialog());
  if (!chosen) return std::unexpected(chosen.error());
  // An empty optional marks a cancelled dialog, which is not a failure.
  if (chosen->empty()) return std::optional<std::string>{};
  const auto& file = chosen->front();

  // The size is judged from the metadata alone, so an oversized file is never read.
  std::error_code error;
  auto status = std::filesystem::status(file, error);
  // Whatever is not a regular file, a device or a pipe included, is reported with the directory
  // error code.
  if (!error && !std::filesystem::is_regular_file(status)) error = std::make_error_code(std::errc::is_a_directory);
  if (error) return std::unexpected(fail_with_io_detail(kUnreadable, error));
  auto size = std::filesystem::file_size(file, error);
  if (error) return std::unexpected(fail_with_io_detail(kUnreadable, error));
  if (size > kArticleImageMaxBytes)
    return std::unexpected(fail_with_string_detail(kTooLarge, std::to_string(size) + " octets"));
  auto bytes = read_bounded(file);
  if (!bytes) return std::unexpected(bytes.error());

  auto answer = admin_request(AdminRequest{.method = "POST",
                                           .path = std::string(kImagesPath),
                                           .query = {},
                                           .body = RequestBody::raw(std::move(*bytes)),
                                           .token = *token,
                                           .config = ctx.config});
  if (!answer) return std::unexpected(answer.error());
  if (answer->is_object()) {
    // The text is joined to the base as it stands. The base has no trailing slash, so the path
    // must begin with one.
    auto it = answer->find("path");
    if (it != answer->end() && it->is_string()) return std::optional<std::string>(api_base(ctx.config) + it->get<std::string>());
  }
  return std::unexpected(fail_with_detail(kAdminUnexpectedAnswer, kPathMissing));
}

}  // namespace orvelle
