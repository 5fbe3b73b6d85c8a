// The sign-in chain's answers: the Minecraft profile and the Xbox Live / XSTS token answer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "auth/minecraft.hpp"
#include "auth/xbox.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string body(reinterpret_cast<const char*>(data), size);
  (void)orvelle::decode_minecraft_profile(body);
  (void)orvelle::decode_xbl_response(orvelle::HttpResponse{200, {}, body});
  return 0;
}
