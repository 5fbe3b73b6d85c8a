// Any JSON value has its content pictures made absolute; the first input byte picks how
// many slashes end the base, as a configured address may.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "community/community_api.hpp"
#include "core/json_record.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  orvelle::AuthConfig config;
  config.api_base_url = "https://api.example" + std::string(data[0] % 3, '/');
  auto value = orvelle::parse_json_strict(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  if (!value) return 0;
  orvelle::rewrite_content_image_paths(*value, orvelle::api_base(config));
  (void)orvelle::sorted_members(*value).dump();
  return 0;
}
