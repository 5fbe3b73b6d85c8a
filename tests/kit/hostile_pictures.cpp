#include "kit/hostile_pictures.hpp"

#include <jpeglib.h>
#include <webp/encode.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace orvelle::testkit {
namespace {

std::string little(std::uint32_t value, int size) {
  std::string out;
  for (int i = 0; i < size; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

std::string chunk(std::string_view type, const std::string& body) {
  return std::string(type) + little(static_cast<std::uint32_t>(body.size()), 4) + body + (body.size() % 2 ? "\0" : "");
}

}  // namespace

std::string animated_webp(int width, int height, int frames) {
  const std::uint8_t pixel[4] = {200, 40, 40, 255};
  std::uint8_t* encoded = nullptr;
  std::size_t size = WebPEncodeLosslessRGBA(pixel, 1, 1, 4, &encoded);
  if (size < 20) throw std::runtime_error("animated_webp: no WebP encoder");
  // The encoder's file is RIFF, its size, "WEBP", then the one VP8L chunk.
  std::string bitstream(reinterpret_cast<const char*>(encoded) + 12, size - 12);
  WebPFree(encoded);
  // At (0, 0), 1 × 1, 100 ms, then the frame's bitstream.
  std::string frame = chunk("ANMF", little(0, 3) + little(0, 3) + little(0, 3) + little(0, 3) + little(100, 3) +
                                        std::string(1, '\0') + bitstream);
  std::string body = "WEBP" + chunk("VP8X", std::string("\x12\0\0\0", 4) + little(width - 1, 3) + little(height - 1, 3)) +
                     chunk("ANIM", std::string(6, '\0'));
  for (int i = 0; i < frames; ++i) body += frame;
  return "RIFF" + little(static_cast<std::uint32_t>(body.size()), 4) + body;
}

std::string gif_picture(int screen_width, int screen_height, int width, int height) {
  auto side = [](int v) { return little(static_cast<std::uint32_t>(v), 2); };
  // Global table of two colours (white, black), then the picture's descriptor at (0, 0).
  const char screen[] = {'\x80', 0, 0, '\xFF', '\xFF', '\xFF', 0, 0, 0, ',', 0, 0, 0, 0};
  // No local table; LZW minimum size 2, one block of two bytes; end.
  const char data[] = {0, 2, 2, 'D', 1, 0, ';'};
  return "GIF89a" + side(screen_width) + side(screen_height) + std::string(screen, sizeof screen) + side(width) +
         side(height) + std::string(data, sizeof data);
}

std::string jpeg_repeating_its_last_scan(int width, int height, int repeats) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
  while (info.next_scanline < info.image_height) {
    for (int x = 0; x < width; ++x) {
      row[3 * x] = static_cast<unsigned char>(x * 255 / width);
      row[3 * x + 1] = static_cast<unsigned char>(info.next_scanline * 255 / info.image_height);
      row[3 * x + 2] = 128;
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string file(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  // The last scan runs from its marker to the end marker.
  auto last = file.rfind("\xFF\xDA");
  std::string scan = file.substr(last, file.size() - 2 - last);
  std::string out = file.substr(0, file.size() - 2);
  for (int i = 0; i < repeats; ++i) out += scan;
  return out + "\xFF\xD9";
}

std::optional<std::string> hostile_picture(std::string_view name) {
  // A 49-megapixel canvas, within the pixel bound, 400 frames: 78 GB as every frame.
  if (name == "anime-7000x7000x400.webp") return animated_webp(7000, 7000, 400);
  if (name == "anime-10000x10000x8.webp") return animated_webp(10000, 10000, 8);
  if (name == "ecran-100x100-image-23000x23000.gif") return gif_picture(100, 100, 23000, 23000);
  if (name == "passes-2000.jpg") return jpeg_repeating_its_last_scan(4000, 3000, 2000);
  return std::nullopt;
}

}  // namespace orvelle::testkit
