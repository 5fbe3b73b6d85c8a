// Community pictures as the page gets them: scaled to the box it draws them in, refused when
// they are no picture, beyond the pixel bound, cut, too heavy or not on the web.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>

#include "community/picture_scaling.hpp"
#include "community/picture_service.hpp"
#include "community_world.hpp"
#include "kit/photos.hpp"

using namespace orvelle;
using testkit::noisy_photo;

namespace {

// A black PNG of `width` × `height` pixels, one bit each: a few KB for a picture of any size.
std::string black_png(std::uint32_t width, std::uint32_t height) {
  auto chunk = [](std::string_view type, const std::string& body) {
    std::string out;
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<char>((body.size() >> shift) & 0xFF));
    std::string typed = std::string(type) + body;
    auto crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size());
    out += typed;
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<char>((crc >> shift) & 0xFF));
    return out;
  };
  std::string header;
  for (std::uint32_t side : {width, height})
    for (int shift : {24, 16, 8, 0}) header.push_back(static_cast<char>((side >> shift) & 0xFF));
  header.append("\x01\0\0\0\0", 5);  // depth 1, grey, no interlace
  std::string rows(static_cast<std::size_t>(height) * (1 + (width + 7) / 8), '\0');
  std::string packed(compressBound(rows.size()), '\0');
  uLongf size = packed.size();
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(rows.data()), rows.size(), 9);
  packed.resize(size);
  return std::string("\x89PNG\r\n\x1A\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", "");
}

// A GIF of one picture, its screen and its picture both `width` × `height` (one pixel drawn).
std::string gif(std::uint16_t width, std::uint16_t height) {
  auto side = [](std::uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
  // Global table of two colours (white, black), then the picture's descriptor.
  const char screen[] = {'\x80', 0, 0, '\xFF', '\xFF', '\xFF', 0, 0, 0, ',', 0, 0, 0, 0};
  // No local table; LZW minimum size 2, one block of two bytes; end.
  const char data[] = {0, 2, 2, 'D', 1, 0, ';'};
  return "GIF89a" + side(width) + side(height) + std::string(screen, sizeof screen) + side(width) + side(height) +
         std::string(data, sizeof data);
}

// What came out, as "type width×height", or the refusal.
std::string outcome(const ScaledResult& picture) {
  if (!picture) return "refused: " + picture.error();
  return picture->content_type + " " + std::to_string(picture->width) + "x" + std::to_string(picture->height);
}

}  // namespace

TEST(ScalePicture, CoversTheBoxAtMostAtItsOwnSizeAndRefusesWhatIsNoPictureWithinTheBound) {
  const std::string jpeg = noisy_photo(1600, 1200, 1);
  const std::string png = noisy_photo(800, 600, 2, "png");
  const std::string png_alpha = noisy_photo(800, 600, 3, "png", true);
  struct Case {
    const char* name;
    std::string bytes;
    PictureBox box;
    std::string expected;
  } cases[] = {
      {"a JPEG to a box's width", jpeg, {512, 0}, "image/jpeg 512x384"},
      {"a JPEG covering a tall box", jpeg, {256, 384}, "image/jpeg 512x384"},
      {"a JPEG smaller than its box keeps its size", jpeg, {3840, 0}, "image/jpeg 1600x1200"},
      {"an opaque PNG becomes a JPEG", png, {400, 0}, "image/jpeg 400x300"},
      {"a PNG with transparency stays a PNG", png_alpha, {200, 0}, "image/png 200x150"},
      {"an opaque WebP becomes a JPEG", noisy_photo(800, 600, 5, "webp"), {400, 0}, "image/jpeg 400x300"},
      {"a GIF", gif(1, 1), {64, 0}, "image/png 1x1"},
      {"a GIF beyond 50 megapixels, refused before decoding", gif(10001, 5000), {512, 0},
       "refused: plus de 50 mégapixels"},
      {"beyond 50 megapixels, refused before decoding", black_png(10001, 5000), {512, 0},
       "refused: plus de 50 mégapixels"},
      {"16384 × 16384", black_png(16384, 16384), {512, 0}, "refused: plus de 50 mégapixels"},
      // As the web view itself draws a picture that stopped arriving: as far as it goes.
      {"a JPEG cut in half", jpeg.substr(0, jpeg.size() / 2), {512, 0}, "image/jpeg 512x384"},
      {"a PNG cut in half", png.substr(0, png.size() / 2), {400, 0}, "image/jpeg 400x300"},
      {"a JPEG cut within its header", jpeg.substr(0, 100), {512, 0}, "refused: illisible"},
      {"a PNG cut within its header", png.substr(0, 20), {512, 0}, "refused: illisible"},
      {"a JPEG's first bytes only", jpeg.substr(0, 3), {512, 0}, "refused: illisible"},
      {"a WebP's first bytes only", std::string("RIFF\0\0", 6), {512, 0}, "refused: ni JPEG, ni PNG, ni WebP, ni GIF"},
      {"a page of text", "<!doctype html><p>Not Found</p>", {512, 0}, "refused: ni JPEG, ni PNG, ni WebP, ni GIF"},
      {"an SVG the system could draw", "<svg xmlns='http://www.w3.org/2000/svg' width='9' height='9'/>", {512, 0},
       "refused: ni JPEG, ni PNG, ni WebP, ni GIF"},
      {"nothing", "", {512, 0}, "refused: ni JPEG, ni PNG, ni WebP, ni GIF"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(scale_picture(c.bytes, c.box)), c.expected) << c.name;
}

TEST(ScalePicture, APictureArrivingInPiecesComesOutAsAWholeOne) {
  const std::string jpeg = noisy_photo(1600, 1200, 4);
  PictureDecoder decoder({512, 0});
  for (std::size_t at = 0; at < jpeg.size(); at += 5) ASSERT_TRUE(decoder.feed(std::string_view(jpeg).substr(at, 5)));
  EXPECT_EQ(outcome(decoder.finish()), "image/jpeg 512x384");
}

TEST(ReadPictureAsk, AWebAddressAndABoxRoundedUpToTheSteps) {
  struct Case {
    const char* name;
    const char* query;
    std::optional<std::string> expected;  // "url w×h"
  } cases[] = {
      {"width only", "src=https%3A%2F%2Fapi.example%2Fcontent%2Fimages%2Fa.jpg&w=300",
       "https://api.example/content/images/a.jpg 384x0"},
      {"width and height", "src=https%3A%2F%2Fa.example%2Fb.png&w=1100&h=620", "https://a.example/b.png 1280x768"},
      {"a step as it is", "src=https%3A%2F%2Fa.example%2Fb.png&w=1920&h=0", "https://a.example/b.png 1920x0"},
      {"wider than the widest step", "src=https%3A%2F%2Fa.example%2Fb.png&w=9000", "https://a.example/b.png 3840x0"},
      {"http, as an article may hold", "src=http%3A%2F%2Fa.example%2Fb.png&w=300", "http://a.example/b.png 384x0"},
      {"ftp", "src=ftp%3A%2F%2Fa.example%2Fb.png&w=300", std::nullopt},
      {"a file", "src=file%3A%2F%2F%2Fetc%2Fpasswd&w=300", std::nullopt},
      {"a data address", "src=data%3Aimage%2Fpng%3Bbase64%2CAAAA&w=300", std::nullopt},
      {"no host", "src=https%3A%2F%2F%2Fb.png&w=300", std::nullopt},
      {"no width", "src=https%3A%2F%2Fa.example%2Fb.png", std::nullopt},
      {"a width of 0", "src=https%3A%2F%2Fa.example%2Fb.png&w=0", std::nullopt},
      {"a negative height", "src=https%3A%2F%2Fa.example%2Fb.png&w=10&h=-1", std::nullopt},
      {"a width that is no number", "src=https%3A%2F%2Fa.example%2Fb.png&w=12px", std::nullopt},
      {"a width beyond any integer", "src=https%3A%2F%2Fa.example%2Fb.png&w=99999999999999999999", std::nullopt},
      {"no address", "w=300", std::nullopt},
      {"nothing", "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto ask = read_picture_ask(c.query);
    std::optional<std::string> got;
    if (ask) got = ask->url + " " + std::to_string(ask->box.width) + "x" + std::to_string(ask->box.height);
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(PictureService, FetchesOverHttpsScalesAndKeepsThePictureAtHand) {
  testkit::CommunityWorld world;
  const std::string url = world.world.base_url() + "/content/photos/4000x3000-1.jpg";
  PictureService service;
  EXPECT_EQ(outcome(service.fetch({url, {1280, 0}})), "image/jpeg 1280x960");
  EXPECT_EQ(outcome(service.fetch({url, {1280, 0}})), "image/jpeg 1280x960");
  EXPECT_EQ(outcome(service.fetch({url, {384, 0}})), "image/jpeg 384x288");
  EXPECT_EQ(world.world.requests_to("/content/photos/4000x3000-1.jpg").size(), 2u) << "the same box twice is fetched once";
}

TEST(PictureService, WhatTheServiceRefusesOrSendsBeyondTheCapIsNoPicture) {
  testkit::CommunityWorld world;
  const std::string base = world.world.base_url();
  const std::string photo = noisy_photo(640, 480, 5);
  auto serve = [&](const char* path, int status, std::string body) {
    world.world.script("GET", path, {.status = status, .body = std::move(body), .content_type = "image/jpeg"});
  };
  // Bytes after the picture's end are read, and count.
  serve("/content/images/trainee.jpg", 200, photo + std::string(std::size_t{1} << 20, '\0'));
  serve("/content/images/lourde.jpg", 200, photo + std::string(std::size_t{41} << 20, '\0'));
  serve("/content/images/absente.jpg", 404, photo);
  serve("/content/images/page.jpg", 200, "<!doctype html><p>Bienvenue</p>");
  struct Case {
    const char* name;
    std::string url;
    std::string expected;
  } cases[] = {
      {"a photo with a trailer under the cap", base + "/content/images/trainee.jpg", "image/jpeg 512x384"},
      {"beyond 40 MB", base + "/content/images/lourde.jpg", "refused: plus de 40 Mo"},
      {"a refusal carrying a photo", base + "/content/images/absente.jpg", "refused: statut 404"},
      {"a page in place of the picture", base + "/content/images/page.jpg", "refused: ni JPEG, ni PNG, ni WebP, ni GIF"},
  };
  PictureService service;
  for (const auto& c : cases) EXPECT_EQ(outcome(service.fetch({c.url, {512, 0}})), c.expected) << c.name;
}
