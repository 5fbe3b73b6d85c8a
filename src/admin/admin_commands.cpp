/*
 * Fills one command table for the staff side by passing it in turn to six registration functions.
 * No entry is written here, so a new group needs its call added.
 */
#include "admin/admin_commands.hpp"

#include "admin/config_files.hpp"
#include "admin/mod_upload.hpp"
#include "admin/modpack_admin.hpp"
#include "admin/publishing.hpp"
#include "admin/servers_and_images.hpp"
#include "admin/signing_key.hpp"

namespace orvelle {

void register_admin_commands(CommandTable& table) {
  register_modpack_admin_commands(table);
  register_mod_upload_commands(table);
  register_config_files_commands(table);
  register_publishing_commands(table);
  register_signing_key_commands(table);
  register_servers_and_images_commands(table);
}

}  // namespace orvelle
