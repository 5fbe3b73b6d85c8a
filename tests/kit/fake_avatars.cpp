/*
 * Builds avatar pictures in memory and serves them as PNG. Both routes share one handler, which
 * cuts the extension off the file name, looks up the demo player and derives two colours from the
 * player's uuid. The encoder then lays out raw rows, packs them with zlib and wraps them in PNG
 * chunks. The size in the path has no effect on the picture.
 */
#include "kit/fake_avatars.hpp"

#include <zlib.h>

#include <cstdint>
#include <functional>

#include "kit/fake_players.hpp"

namespace orvelle::testkit {
namespace {

void put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

// The length counts the data alone, while the checksum covers type and data together, so both are
// joined before crc32 runs.
void chunk(std::string& png, const char* type, const std::string& data) {
  put32(png, static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  png += body;
  put32(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

FakeResponse avatar(const FakeRequest& request, bool face) {
  std::string file = request.captures.at("file");
  if (file.size() < 5 || file.substr(file.size() - 4) != ".png") return FakeResponse::text("not found", 404);
  auto player = find_demo_player(file.substr(0, file.size() - 4));
  if (!player) return FakeResponse::text("not found", 404);
  // The mask clears the top bit of each channel and the band sets it again: 0x123456 gets the band
  // 0x92b4d6, lighter by 128 per channel.
  unsigned rgb = static_cast<unsigned>(std::hash<std::string>{}(player->uuid)) & 0x7f7f7f;
  unsigned band = rgb | 0x808080;
  FakeResponse r = FakeResponse::text(face ? solid_png(8, 8, rgb, band) : solid_png(16, 16, band, rgb), 200, "image/png");
  return r;
}

}  // namespace

std::string solid_png(unsigned width, unsigned height, unsigned rgb, unsigned band_rgb) {
  std::string raw;
  for (unsigned y = 0; y < height; ++y) {
    raw.push_back('\0');  // no filter
    unsigned colour = (y >= height / 4 && y < height / 2) ? band_rgb : rgb;
    for (unsigned x = 0; x < width; ++x) {
      raw.push_back(static_cast<char>((colour >> 16) & 0xff));
      raw.push_back(static_cast<char>((colour >> 8) & 0xff));
      raw.push_back(static_cast<char>(colour & 0xff));
    }
  }
  // compressBound gives the largest possible size; compress2 writes the real one back, and the
  // resize drops the unused tail.
  uLongf size = compressBound(raw.size());
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 9);
  packed.resize(size);

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  put32(header, width);
  put32(header, height);
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  return png;
}

void add_avatar_routes(FakeWorld& world) {
  world.route("GET", std::string(kFakeAvatarPrefix) + "/bust/{size}/{file}",
              [](const FakeRequest& r) { return avatar(r, false); });
  world.route("GET", std::string(kFakeAvatarPrefix) + "/face/{size}/{file}",
              [](const FakeRequest& r) { return avatar(r, true); });
}

}  // namespace orvelle::testkit
