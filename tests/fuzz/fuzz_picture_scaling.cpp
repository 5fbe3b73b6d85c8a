// Community pictures, as the decoding process decodes them: whatever the bytes, a picture or a
// refusal, a picture never larger than the bound, and never more memory than the process's
// limit (the target runs with a lower one: a picture bomb is a finding).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "picture_decoder/picture_decoding.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto picture = orvelle::decode_picture(bytes, {64, 48});
  if (picture && (picture->bytes.empty() ||
                  static_cast<long long>(picture->width) * picture->height > orvelle::kMaxPicturePixels))
    std::abort();
  return 0;
}
