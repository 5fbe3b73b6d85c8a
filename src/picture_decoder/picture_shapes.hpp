// What of a stranger's picture file is decoded, read from its structure before any decoder
// sees it: a header's size is not the whole bound, frames, scans and rectangles count too.
#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace orvelle {

// Why a picture is refused, as the log and the page's refusal say it.
inline constexpr const char* kNoPictureKind = "ni JPEG, ni PNG, ni WebP, ni GIF";
inline constexpr const char* kTooManyPixels = "plus de 50 mégapixels";
inline constexpr const char* kUnreadablePicture = "illisible";
inline constexpr const char* kTooManyScans = "plus de 100 passes JPEG";
inline constexpr const char* kBeyondItsScreen = "image GIF plus grande que son écran";

// An encoder writes about ten scans for a progressive JPEG; each scan costs a decoding pass.
inline constexpr int kMaxJpegScans = 100;

enum class PictureKind { jpeg, png, gif, webp };

struct PictureToDecode {
  PictureKind kind;
  // For an animation, its first picture alone as a still file of its kind; empty when the
  // file is decoded as it is.
  std::string still;
};

// Refuses what is no picture the page shows, or whose structure goes beyond the bounds.
// A file cut short is left to the decoder, which draws as much as arrived.
std::expected<PictureToDecode, std::string> picture_to_decode(std::string_view file);

}  // namespace orvelle
