// The ORVELLE_API_URL check: an accepted address is https and ends without a slash (as in a
// browser, "https:/host" is an https address too).
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "app/startup_config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string value(reinterpret_cast<const char*>(data), size);
  auto env = [&](const char* name) -> std::optional<std::string> {
    if (std::strcmp(name, "ORVELLE_API_URL") == 0) return value;
    if (std::strcmp(name, "MICROSOFT_CLIENT_ID") == 0) return "client";
    return std::nullopt;
  };
  auto config = orvelle::build_auth_config(env, {});
  if (!config) return 0;
  const std::string& url = config->api_base_url;
  if (url.size() < 7 || url.back() == '/') std::abort();
  for (std::size_t i = 0; i < 6; ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != "https:"[i]) std::abort();
  return 0;
}
