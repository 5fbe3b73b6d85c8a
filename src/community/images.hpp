// The sign-in screen's pictures and the welcome picture, read without a token and given
// three seconds at most.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "community/community_api.hpp"
#include "core/app_context.hpp"

namespace orvelle {

struct LoginImage {
  std::string id;
  std::string url;
  std::uint64_t bytes = 0;
};

Decoded<std::vector<LoginImage>> decode_login_images_response(const Json& value);
Decoded<std::optional<LoginImage>> decode_welcome_image_response(const Json& value);

Result<Json> get_login_images(const AppContext& ctx);
Result<Json> get_welcome_image(const AppContext& ctx);

}  // namespace orvelle
