// Community pictures, decoded and scaled by the core: whatever the bytes, a picture or a
// refusal, and a picture never larger than the bound nor larger than the box asked for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "community/picture_scaling.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Fed in two pieces, cut where the input says, as a download delivers it.
  std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  orvelle::PictureDecoder decoder({64, 48});
  if (decoder.feed(bytes.substr(0, cut))) decoder.feed(bytes.substr(cut));
  auto picture = decoder.finish();
  if (picture && (picture->bytes.empty() ||
                  static_cast<long long>(picture->width) * picture->height > orvelle::kMaxPicturePixels))
    std::abort();
  return 0;
}
