// A community picture brought to the size the page draws it at: decoded scaled on load
// (a JPEG decodes at a fraction of its size at once) and encoded again, so that the web view
// holds the drawn size, never what the file holds.
#pragma once
#include <expected>
#include <memory>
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

// Fed the file as it arrives; refuses as soon as the bytes cannot be a picture it takes (JPEG,
// PNG, GIF's first frame, WebP where the system decodes it) or its header names more pixels
// than the bound.
class PictureDecoder {
 public:
  explicit PictureDecoder(PictureBox box);
  ~PictureDecoder();
  PictureDecoder(const PictureDecoder&) = delete;
  PictureDecoder& operator=(const PictureDecoder&) = delete;

  // False once the picture is refused: nothing more needs to arrive.
  bool feed(std::string_view bytes);
  ScaledResult finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The whole file at once.
ScaledResult scale_picture(std::string_view bytes, PictureBox box);

}  // namespace orvelle
