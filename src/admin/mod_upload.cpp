/*
 * Uploads jar files to the modpack draft one after the other, then asks for the draft once so that
 * the answer shows the result. The paths come either from the command's arguments or from the file
 * picker, and both ways end in upload_mods with a token obtained beforehand. A refused file adds
 * one error text and doesn't stop the next.
 */
#include "admin/mod_upload.hpp"

#include "admin/shown_view.hpp"
#include "admin/staff_frame.hpp"
#include "core/text.hpp"
#include "modpack/personal_mods.hpp"
#include "platform/file_read.hpp"

namespace orvelle {
namespace {

// Reads one byte more than the limit at most: a file that grew past it since its size was
// read is refused too.
std::expected<std::string, std::string> read_bounded(const std::filesystem::path& path, std::size_t limit) {
  // A file of exactly `limit` bytes passes; `limit` + 1 bytes read prove it is too large.
  auto bytes = read_file_prefix(path, limit + 1);
  if (!bytes) return std::unexpected(io_error_text(bytes.error()));
  if (bytes->size() > limit) return std::unexpected(std::string(kModTooLarge));
  return std::move(*bytes);
}

// Returns nothing on success, otherwise the finished error line, which starts with the file's
// name. The cheap tests on name and size come first, so a wrong or oversized file is refused
// before its content is loaded.
std::optional<std::string> upload_one(AppContext& ctx, const std::string& token, const std::filesystem::path& path,
                                      const std::optional<std::string>& audience) {
  std::string name = last_component(path);
  const std::string shown = isolated(name);  // the page shows each error as a line of its own
  if (!is_jar_file_name(name)) return shown + std::string(kUploadNotAJar);
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec) return shown + " : " + io_error_text(ec);
  if (size > kMaxModJarBytes) return shown + " : " + std::string(kModTooLarge);
  auto bytes = read_bounded(path, kMaxModJarBytes);
  if (!bytes) return shown + " : " + bytes.error();

  // The request carries the name as it is; the isolated form is for display.
  QueryPairs query{{"filename", name}};
  if (audience) query.emplace_back("audience", *audience);
  auto sent = send_with_token(
      ctx, token,
      {.method = "POST", .path = "/admin/modpack/mods", .query = std::move(query), .body = RequestBody::jar(std::move(*bytes))});
  if (!sent) return shown + " : " + sent.error().message;
  return std::nullopt;
}

// Both arguments are checked before the session, so a malformed call fails the same way whether or
// not someone is signed in.
Answer add_mods(AppContext& ctx, const Json& args) {
  ArgReader read("admin_add_mods", args);
  auto paths = read.texts("paths");
  if (!paths) return std::unexpected(paths.error());
  auto audience = read.optional_text("audience");
  if (!audience) return std::unexpected(audience.error());
  auto token = ctx.session.require_session();
  if (!token) return refusal_of(token.error());
  std::vector<std::filesystem::path> files(paths->begin(), paths->end());
  return answer_of(upload_mods(ctx, *token, files, *audience));
}

Answer pick_and_add_mods(AppContext& ctx, const Json& args) {
  auto audience = ArgReader("admin_pick_mods", args).optional_text("audience");
  if (!audience) return std::unexpected(audience.error());
  // Comes before the picker, so that nobody chooses files for an upload that can't start.
  auto token = ctx.session.require_session();
  if (!token) return refusal_of(token.error());
  auto chosen = pick_jar_files(ctx);
  if (!chosen) return refusal_of(chosen.error());
  // Nothing chosen: the answer is null, with no upload and no request for the view.
  if (chosen->empty()) return Json(nullptr);
  return answer_of(upload_mods(ctx, *token, *chosen, *audience));
}

}  // namespace

// Failed uploads end up in "errors"; a failed request for the view fails the whole call. With an
// empty list of paths, the view is still fetched and "errors" is an empty array.
Result<Json> upload_mods(AppContext& ctx, const std::string& token, const std::vector<std::filesystem::path>& paths,
                         const std::optional<std::string>& audience) {
  Json errors = Json::array();
  for (const auto& path : paths)
    if (auto refused = upload_one(ctx, token, path, audience)) errors.push_back(std::move(*refused));
  auto view = send_with_token(ctx, token, {.method = "GET", .path = "/admin/modpack"});
  if (!view) return std::unexpected(view.error());
  return Json{{"view", std::move(*view)}, {"errors", std::move(errors)}};
}

void register_mod_upload_commands(CommandTable& table) {
  table["admin_add_mods"] = remembering_view({CommandMode::async, add_mods}, ViewIn::member);
  table["admin_pick_mods"] = remembering_view({CommandMode::async, pick_and_add_mods}, ViewIn::member);
}

}  // namespace orvelle
