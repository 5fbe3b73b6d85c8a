// Community-wide settings kept by the API: servers, resource pack, welcome and sign-in
// images, the publication histories and the device-certificate key.
#pragma once
#include <string_view>

#include "core/command_table.hpp"

namespace orvelle {

inline constexpr std::string_view kImageTooHeavy = "Image trop lourde (1 Mo au maximum) : réduisez-la.";
inline constexpr std::string_view kUnknownImage = "Image inconnue.";
inline constexpr std::size_t kImageMaxBytes = 1'048'576;

// 24 lower-case hexadecimal digits followed by ".png" or ".jpg".
bool is_login_image_id(std::string_view id);

void register_servers_and_images_commands(CommandTable& table);

}  // namespace orvelle
