// Base64, canonical and URL forms: whatever decodes must encode back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/encoding.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto bytes = orvelle::base64_decode(text); bytes && orvelle::base64_encode(*bytes) != text) std::abort();
  if (auto bytes = orvelle::base64url_decode(text); bytes && orvelle::base64url_encode(*bytes) != text) std::abort();
  return 0;
}
