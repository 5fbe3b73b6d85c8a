// The .env reader: every name it hands back is a usable variable name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/dotenv.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const auto& [name, value] : orvelle::parse_dotenv(std::string(reinterpret_cast<const char*>(data), size)))
    if (name.empty() || name.find_first_of("=\n") != std::string::npos) std::abort();
  return 0;
}
