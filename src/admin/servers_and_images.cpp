/*
 * Builds the staff requests for community settings, images and histories. Plain reads and updates
 * only turn their arguments into a StaffCall, which staff_command sends; image uploads and login
 * image deletion have bodies of their own that check the bytes or the identifier. In both forms
 * the arguments are examined before the session is required, so a malformed call is refused
 * without any request.
 */
#include "admin/servers_and_images.hpp"

#include "admin/staff_frame.hpp"

namespace orvelle {
namespace {

// Counts the digits alone; the four characters of the extension are added where the length is
// checked.
constexpr std::size_t kImageIdHexDigits = 24;

BuiltCall update_servers(const Json& args) {
  auto servers = ArgReader("admin_update_servers", args).json("servers");
  if (!servers) return std::unexpected(servers.error());
  return StaffCall{.method = "PUT", .path = "/admin/servers", .body = RequestBody::of_json(Json{{"servers", *servers}})};
}

BuiltCall update_resourcepack(const Json& args) {
  ArgReader read("admin_update_resourcepack", args);
  auto mode = read.text("mode");
  if (!mode) return std::unexpected(mode.error());
  auto url = read.optional_text("url");
  // Two layers: the outer one fails when the argument is refused, the inner one is empty when no
  // url was given.
  if (!url) return std::unexpected(url.error());
  // An absent url is sent as null instead of being left out of the body.
  Json body{{"mode", *mode}, {"url", nullptr}};
  if (*url) body["url"] = **url;
  return StaffCall{.method = "PUT", .path = "/admin/resourcepack", .body = RequestBody::of_json(std::move(body))};
}

// Checked before the session and before any request: an empty or oversized image never leaves.
CommandSpec image_upload(std::string command, std::string path) {
  // The command name and path are captured by value because the body runs long after this function
  // has returned.
  return {CommandMode::async, [command, path](AppContext& ctx, const Json& args) -> Answer {
            auto bytes = ArgReader(command, args).bytes("bytes");
            if (!bytes) return std::unexpected(bytes.error());
            // The limit is inclusive: 1,048,576 bytes pass and 1,048,577 are refused. An empty
            // image gets the same message, and the byte count in the detail tells the two apart.
            if (bytes->empty() || bytes->size() > kImageMaxBytes)
              return refusal_of(fail_with_string_detail(kImageTooHeavy, std::to_string(bytes->size()) + " octets"));
            std::string raw(bytes->begin(), bytes->end());
            return answer_of(
                send_staff_request(ctx, {.method = "POST", .path = path, .body = RequestBody::raw(std::move(raw))}));
          }};
}

Answer delete_login_image(AppContext& ctx, const Json& args) {
  auto id = ArgReader("admin_delete_login_image", args).text("id");
  if (!id) return std::unexpected(id.error());
  // The identifier is appended to the path without encoding, so this test has to come first: what
  // passes holds no slash, question mark or percent sign.
  if (!is_login_image_id(*id))
    return refusal_of(fail_with_string_detail(kUnknownImage, "identifiant refusé : " + *id));
  return answer_of(send_staff_request(ctx, {.method = "DELETE", .path = "/login-images/" + *id}));
}

}  // namespace

bool is_login_image_id(std::string_view id) {
  // 24 digits and a 4-character extension make 28, so a ".jpeg" name of 29 fails here. Testing the
  // length first also keeps both substr calls in range.
  if (id.size() != kImageIdHexDigits + 4) return false;
  for (char c : id.substr(0, kImageIdHexDigits))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  auto extension = id.substr(kImageIdHexDigits);
  return extension == ".png" || extension == ".jpg";
}

void register_servers_and_images_commands(CommandTable& table) {
  table["admin_get_servers"] = staff_command([](const Json&) { return staff_get("/admin/servers"); });
  table["admin_update_servers"] = staff_command(update_servers);
  table["admin_get_resourcepack"] = staff_command([](const Json&) { return staff_get("/admin/resourcepack"); });
  table["admin_update_resourcepack"] = staff_command(update_resourcepack);
  table["admin_upload_welcome_image"] = image_upload("admin_upload_welcome_image", "/welcome-image");
  table["admin_delete_welcome_image"] =
      staff_command([](const Json&) -> BuiltCall { return StaffCall{.method = "DELETE", .path = "/welcome-image"}; });
  table["admin_upload_login_image"] = image_upload("admin_upload_login_image", "/login-images");
  table["admin_delete_login_image"] = {CommandMode::async, delete_login_image};
  table["admin_get_history"] = staff_command([](const Json&) { return staff_get("/admin/modpack/history"); });
  table["admin_get_launcher_history"] = staff_command([](const Json&) { return staff_get("/admin/launcher"); });
  table["admin_devices_signing_key"] = staff_command([](const Json&) { return staff_get("/admin/devices/signing-key"); });
}

}  // namespace orvelle
