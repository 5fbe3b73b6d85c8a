/*
 * Turns the arguments of the draft's staff commands into requests. The builders only read
 * arguments and fill a StaffCall; staff_command wraps them for the table, so a bad argument ends
 * the command before there is a request to send. Most entries also pass through remembering_view;
 * the lists of updates and of Minecraft versions don't.
 */
#include "admin/modpack_admin.hpp"

#include "admin/shown_view.hpp"
#include "admin/staff_frame.hpp"

namespace orvelle {
namespace {

// Both arguments are required, and the first one that can't be read decides the error. The
// audience text is passed on without comparing it to a list of known values.
BuiltCall set_mod_audience(const Json& args) {
  ArgReader read("admin_set_mod_audience", args);
  auto id = read.text("id");
  if (!id) return std::unexpected(id.error());
  auto audience = read.text("audience");
  if (!audience) return std::unexpected(audience.error());
  return StaffCall{.method = "PUT",
                   .path = path_with_segment("/admin/modpack/mods/", *id, "/audience"),
                   .body = RequestBody::of_json(Json{{"audience", *audience}})};
}

// Built like the audience change, with the id in the path and the new value in the body.
BuiltCall set_mod_update_channel(const Json& args) {
  ArgReader read("admin_set_mod_update_channel", args);
  auto id = read.text("id");
  if (!id) return std::unexpected(id.error());
  auto channel = read.text("channel");
  if (!channel) return std::unexpected(channel.error());
  return StaffCall{.method = "PUT",
                   .path = path_with_segment("/admin/modpack/mods/", *id, "/update-channel"),
                   .body = RequestBody::of_json(Json{{"channel", *channel}})};
}

// The id in the path says everything, so the request has no body.
BuiltCall remove_mod(const Json& args) {
  auto id = ArgReader("admin_remove_mod", args).text("id");
  if (!id) return std::unexpected(id.error());
  return StaffCall{.method = "DELETE", .path = path_with_segment("/admin/modpack/mods/", *id)};
}

// The update-all action sends no ids: then the request carries no body at all.
BuiltCall apply_updates(const Json& args) {
  // Two levels of optional: the outer one fails on a bad argument, the inner one is empty when no
  // ids were given. An empty list is a third case and does send a body, {"ids": []}.
  auto ids = ArgReader("admin_apply_updates", args).optional_texts("ids");
  if (!ids) return std::unexpected(ids.error());
  StaffCall call{.method = "POST", .path = "/admin/modpack/updates/apply"};
  if (*ids) call.body = RequestBody::of_json(Json{{"ids", **ids}});
  return call;
}

BuiltCall minecraft_versions(const Json& args) {
  auto snapshots = ArgReader("admin_get_minecraft_versions", args).boolean("snapshots");
  if (!snapshots) return std::unexpected(snapshots.error());
  // Query values are text, so the boolean travels as "1" or "0".
  return StaffCall{.method = "GET",
                   .path = "/admin/minecraft-versions",
                   .query = {{"snapshots", *snapshots ? "1" : "0"}}};
}

BuiltCall update_settings(const Json& args) {
  auto version = ArgReader("admin_update_settings", args).optional_text("minecraftVersion");
  if (!version) return std::unexpected(version.error());
  // Starts as an object so that a call without a version sends {}; a default Json would send null.
  Json body = Json::object();
  if (*version) body["minecraftVersion"] = **version;
  return StaffCall{.method = "PUT", .path = "/admin/modpack/settings", .body = RequestBody::of_json(std::move(body))};
}

}  // namespace

void register_modpack_admin_commands(CommandTable& table) {
  table["admin_get_modpack"] = remembering_view(staff_command([](const Json&) { return staff_get("/admin/modpack"); }));
  table["admin_set_mod_audience"] = remembering_view(staff_command(set_mod_audience));
  table["admin_set_mod_update_channel"] = remembering_view(staff_command(set_mod_update_channel));
  table["admin_remove_mod"] = remembering_view(staff_command(remove_mod));
  table["admin_check_updates"] = staff_command([](const Json&) { return staff_get("/admin/modpack/updates"); });
  // The one entry here with ViewIn::member; the others wrapped by remembering_view use its
  // default.
  table["admin_apply_updates"] = remembering_view(staff_command(apply_updates), ViewIn::member);
  table["admin_get_minecraft_versions"] = staff_command(minecraft_versions);
  table["admin_update_settings"] = remembering_view(staff_command(update_settings));
}

}  // namespace orvelle
