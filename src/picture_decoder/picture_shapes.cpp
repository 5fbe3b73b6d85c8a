#include "picture_decoder/picture_shapes.hpp"

#include <cstdint>
#include <algorithm>
#include <optional>
#include <vector>

#include "community/picture_scaling.hpp"

namespace orvelle {
namespace {

using Refusal = std::unexpected<std::string>;

std::uint8_t byte_at(std::string_view bytes, std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); }
std::uint32_t big16(std::string_view b, std::size_t at) { return byte_at(b, at) << 8 | byte_at(b, at + 1); }
std::uint32_t big32(std::string_view b, std::size_t at) { return big16(b, at) << 16 | big16(b, at + 2); }
std::uint32_t little16(std::string_view b, std::size_t at) { return byte_at(b, at) | byte_at(b, at + 1) << 8; }
std::uint32_t little24(std::string_view b, std::size_t at) { return little16(b, at) | byte_at(b, at + 2) << 16; }
std::uint32_t little32(std::string_view b, std::size_t at) { return little16(b, at) | little16(b, at + 2) << 16; }

std::optional<std::string> beyond_bound(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) return kUnreadablePicture;
  if (width * height > static_cast<std::uint64_t>(kMaxPicturePixels)) return kTooManyPixels;
  return std::nullopt;
}

// Walks the markers as the JPEG library does (bytes between markers skipped, entropy-coded
// data up to the next marker that is no restart) and counts the scans up to the end.
std::expected<PictureToDecode, std::string> jpeg(std::string_view file) {
  int scans = 0;
  std::size_t at = 2;
  while (at < file.size()) {
    while (at < file.size() && byte_at(file, at) != 0xFF) ++at;
    while (at < file.size() && byte_at(file, at) == 0xFF) ++at;
    if (at >= file.size()) break;
    std::uint8_t marker = byte_at(file, at++);
    if (marker == 0xD9) break;  // the end: what follows is never read
    if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (at + 2 > file.size()) break;
    std::size_t length = big16(file, at);
    bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame && at + 7 <= file.size())
      if (auto refused = beyond_bound(big16(file, at + 5), big16(file, at + 3))) return Refusal(*refused);
    at += length;
    if (marker != 0xDA) continue;
    if (++scans > kMaxJpegScans) return Refusal(kTooManyScans);
    // The scan's data ends at the first marker other than a stuffed zero or a restart.
    for (; at + 1 < file.size(); ++at) {
      std::uint8_t next = byte_at(file, at + 1);
      if (byte_at(file, at) == 0xFF && next != 0x00 && !(next >= 0xD0 && next <= 0xD7) && next != 0xFF) break;
    }
  }
  return PictureToDecode{PictureKind::jpeg, {}};
}

std::expected<PictureToDecode, std::string> png(std::string_view file) {
  // The first chunk is the header: length, "IHDR", width, height.
  if (file.size() >= 24 && file.substr(12, 4) == "IHDR")
    if (auto refused = beyond_bound(big32(file, 16), big32(file, 20))) return Refusal(*refused);
  return PictureToDecode{PictureKind::png, {}};
}

// A GIF up to the end of its first picture, then its trailer: an animation is drawn as its
// first picture, and nothing after it is read. Bytes that begin no block end the file there,
// as the web view reads it: a decoder that skips them would find pictures never checked.
std::expected<PictureToDecode, std::string> gif(std::string_view file) {
  if (file.size() < 13) return PictureToDecode{PictureKind::gif, {}};
  std::uint32_t screen_width = little16(file, 6), screen_height = little16(file, 8);
  if (auto refused = beyond_bound(screen_width, screen_height)) return Refusal(*refused);
  auto table = [](std::uint8_t flags) { return flags & 0x80 ? std::size_t{3} << ((flags & 7) + 1) : 0; };
  std::size_t at = 13 + table(byte_at(file, 10));
  // Sub-blocks: a length byte, that many bytes, until a length of 0.
  auto skip_blocks = [&] {
    while (at < file.size() && byte_at(file, at) != 0) at += 1 + byte_at(file, at);
    ++at;
  };
  while (at < file.size()) {
    std::uint8_t block = byte_at(file, at);
    if (block == 0x21) {  // an extension: its label, then its sub-blocks
      at += 2;
      skip_blocks();
      continue;
    }
    if (block == 0x2C) {  // a picture: its rectangle within the screen
      if (at + 10 > file.size()) break;
      std::uint32_t left = little16(file, at + 1), top = little16(file, at + 3);
      std::uint32_t width = little16(file, at + 5), height = little16(file, at + 7);
      if (left + width > screen_width || top + height > screen_height) return Refusal(kBeyondItsScreen);
      at += 10 + table(byte_at(file, at + 9)) + 1;  // the descriptor, its colours, the code size
      skip_blocks();
      if (at > file.size()) break;
    }
    // The end of the first picture, or bytes that begin no block (the trailer among them).
    return PictureToDecode{PictureKind::gif, std::string(file.substr(0, at)) + ";"};
  }
  return PictureToDecode{PictureKind::gif, {}};
}

struct Chunk {
  std::string_view type;
  std::string_view body;
  std::string_view whole;  // with its header and its padding
};

// The RIFF chunks of `bytes`; nothing once one is cut.
std::optional<std::vector<Chunk>> chunks(std::string_view bytes) {
  std::vector<Chunk> found;
  for (std::size_t at = 0; at + 8 <= bytes.size();) {
    std::size_t length = little32(bytes, at + 4);
    if (length > bytes.size() - at - 8) return std::nullopt;
    std::size_t whole = std::min(8 + length + (length & 1), bytes.size() - at);
    found.push_back({bytes.substr(at, 4), bytes.substr(at + 8, length), bytes.substr(at, whole)});
    at += whole;
  }
  return found;
}

std::string little(std::uint32_t value, int size) {
  std::string out;
  for (int i = 0; i < size; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

// The size a VP8 or VP8L bitstream announces.
std::optional<std::pair<std::uint32_t, std::uint32_t>> bitstream_size(const Chunk& image) {
  if (image.type == "VP8 " && image.body.size() >= 10) return {{little16(image.body, 6) & 0x3FFF, little16(image.body, 8) & 0x3FFF}};
  if (image.type == "VP8L" && image.body.size() >= 5) {
    std::uint32_t bits = little32(image.body, 1);
    return {{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1}};
  }
  return std::nullopt;
}

// A still WebP made of one picture's chunks (its transparency, its bitstream) and nothing
// else: no animation, no profile, no metadata.
std::expected<PictureToDecode, std::string> still_webp(const std::vector<Chunk>& parts, std::uint32_t width,
                                                       std::uint32_t height) {
  const Chunk* alpha = nullptr;
  const Chunk* image = nullptr;
  for (const Chunk& part : parts) {
    if (part.type == "ALPH" && alpha == nullptr && image == nullptr) alpha = &part;
    if ((part.type == "VP8 " || part.type == "VP8L") && image == nullptr) image = &part;
  }
  if (image == nullptr) return Refusal(kUnreadablePicture);
  auto size = bitstream_size(*image);
  if (!size) return Refusal(kUnreadablePicture);
  if (auto refused = beyond_bound(size->first, size->second)) return Refusal(*refused);
  if (width != 0 && (size->first != width || size->second != height)) return Refusal(kUnreadablePicture);
  std::string body = "WEBP";
  if (alpha != nullptr && image->type == "VP8 ") {
    std::string header = std::string("\x10\0\0\0", 4) + little(size->first - 1, 3) + little(size->second - 1, 3);
    body += "VP8X" + little(10, 4) + header + std::string(alpha->whole);
  }
  body += image->whole;
  return PictureToDecode{PictureKind::webp, "RIFF" + little(static_cast<std::uint32_t>(body.size()), 4) + body};
}

std::expected<PictureToDecode, std::string> webp(std::string_view file) {
  auto parts = chunks(file.substr(12, std::min<std::size_t>(file.size() - 12, little32(file, 4) - 4)));
  if (!parts || parts->empty()) return Refusal(kUnreadablePicture);
  if (parts->front().type != "VP8X") return still_webp(*parts, 0, 0);
  std::string_view header = parts->front().body;
  if (header.size() < 10) return Refusal(kUnreadablePicture);
  std::uint32_t canvas_width = little24(header, 4) + 1, canvas_height = little24(header, 7) + 1;
  if (auto refused = beyond_bound(canvas_width, canvas_height)) return Refusal(*refused);
  bool animated = byte_at(header, 0) & 0x02;
  if (!animated) return still_webp(*parts, canvas_width, canvas_height);
  // An animation: its first frame alone, which must lie within the canvas.
  for (const Chunk& part : *parts) {
    if (part.type != "ANMF") continue;
    if (part.body.size() < 16) return Refusal(kUnreadablePicture);
    std::uint64_t x = 2 * std::uint64_t{little24(part.body, 0)}, y = 2 * std::uint64_t{little24(part.body, 3)};
    std::uint32_t width = little24(part.body, 6) + 1, height = little24(part.body, 9) + 1;
    if (x + width > canvas_width || y + height > canvas_height) return Refusal(kUnreadablePicture);
    auto frame = chunks(part.body.substr(16));
    if (!frame) return Refusal(kUnreadablePicture);
    return still_webp(*frame, width, height);
  }
  return Refusal(kUnreadablePicture);
}

}  // namespace

std::expected<PictureToDecode, std::string> picture_to_decode(std::string_view file) {
  // Only the kinds the page shows: a decoder library would otherwise try any format it knows.
  if (file.starts_with("\xFF\xD8\xFF")) return jpeg(file);
  if (file.starts_with("\x89PNG\r\n\x1A\n")) return png(file);
  if (file.starts_with("GIF87a") || file.starts_with("GIF89a")) return gif(file);
  if (file.size() >= 12 && file.starts_with("RIFF") && file.substr(8, 4) == "WEBP") return webp(file);
  return Refusal(kNoPictureKind);
}

}  // namespace orvelle
