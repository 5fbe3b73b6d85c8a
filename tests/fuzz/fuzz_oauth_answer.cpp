// The token endpoint's answers: a success answer and an OAuth error answer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "auth/microsoft.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  (void)orvelle::decode_token_answer(body);
  (void)orvelle::oauth_error_of(body);
  return 0;
}
