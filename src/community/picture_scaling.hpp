// A community picture brought to the size the page draws it at: decoded scaled on load
// (a JPEG decodes at a fraction of its size at once) and encoded again, so that the web view
// holds the drawn size, never what the file holds. The decoding runs in a short-lived process
// of its own (orvelle-picture-decoder, beside the launcher), within limits, never in the
// launcher's.
#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace orvelle {

// Beyond this many pixels a picture is refused before it is decoded: 50 megapixels still
// holds a phone's 48-megapixel photo or an 8K frame.
inline constexpr long long kMaxPicturePixels = 50'000'000;

// The box the page draws a picture in, in device pixels; a height of 0 leaves it to the width.
// The picture comes out just large enough to cover the box, never larger than it is.
struct PictureBox {
  int width = 0;
  int height = 0;
};

struct ScaledPicture {
  std::string bytes;
  std::string content_type;  // "image/jpeg", or "image/png" for a picture with transparency
  int width = 0;
  int height = 0;
};

// Why a picture was refused, for the log.
using ScaledResult = std::expected<ScaledPicture, std::string>;

// The whole file: a picture of a kind the page shows (JPEG, PNG, GIF's or an animated WebP's
// first picture, WebP), within the bounds, or why not. Blocks for the decoding; a few run at
// once, the others wait their turn.
ScaledResult scale_picture(std::string_view file, PictureBox box);

}  // namespace orvelle
