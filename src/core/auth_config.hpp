#pragma once
#include <cstdint>
#include <string>

namespace orvelle {

// Built once at start-up from the environment; read-only afterwards.
struct AuthConfig {
  std::string client_id;
  std::string api_base_url;  // https, no surrounding blanks, no trailing "/"
  std::uint16_t redirect_port = 8901;
};

}  // namespace orvelle
