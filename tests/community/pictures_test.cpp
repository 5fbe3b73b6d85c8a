// Community pictures as the page gets them: scaled to the box it draws them in, refused when
// they are no picture, beyond the pixel bound, cut, too heavy or not on the web.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <future>
#include <optional>

#include "community/picture_scaling.hpp"
#include "community/picture_service.hpp"
#include "community_world.hpp"
#include "core/launcher_log.hpp"
#include "kit/hostile_pictures.hpp"
#include "kit/photos.hpp"

using namespace orvelle;
using testkit::noisy_photo;

namespace {

// The decoding process, built beside the launcher, not beside the tests.
const bool decoder_found = [] { return setenv("ORVELLE_PICTURE_DECODER", ORVELLE_PICTURE_DECODER_EXE, 1) == 0; }();

// The screen and the picture get the same size, so the only bound such a GIF can meet is the one
// on pixels.
std::string gif(int width, int height) { return testkit::gif_picture(width, height, width, height); }

// A black PNG of `width` × `height` pixels, one bit each: a few KB for a picture of any size.
std::string black_png(std::uint32_t width, std::uint32_t height) {
  // A PNG chunk is its body's length, its type, its body, then a checksum. The checksum covers the
  // type and the body but not the length, which is why those two are joined first.
  auto chunk = [](std::string_view type, const std::string& body) {
    std::string out;
    // Highest byte first, as PNG wants its numbers: 10001, or 0x2711, is written 00 00 27 11.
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
  // The length is given because the text holds zero bytes: without it, the string would end after
  // the first byte.
  header.append("\x01\0\0\0\0", 5);  // depth 1, grey, no interlace
  // Each row is one filter byte, 0 for none, then its pixels eight to a byte, rounded up. For
  // 10001 × 5000 that is 1 + 1251 bytes a row, 6,260,000 in all, before compression. The cast
  // keeps the product from being computed in 32 bits.
  std::string rows(static_cast<std::size_t>(height) * (1 + (width + 7) / 8), '\0');
  // Room for the worst case; compress2 then sets the size to what it wrote, and the rest is cut
  // off so that no padding enters the chunk.
  std::string packed(compressBound(rows.size()), '\0');
  uLongf size = packed.size();
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(rows.data()), rows.size(), 9);
  packed.resize(size);
  // The signature's 8 bytes are counted by hand, like the header's. The checksums are real, so a
  // refusal of this picture cannot come from a damaged file.
  return std::string("\x89PNG\r\n\x1A\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", "");
}

// What came out, as "type width×height", or the refusal.
std::string outcome(const ScaledResult& picture) {
  if (!picture) return "refused: " + picture.error();
  return picture->content_type + " " + std::to_string(picture->width) + "x" + std::to_string(picture->height);
}

}  // namespace

// A height of 0 leaves the height free. For 1600 × 1200 in a box of 256 × 384 the larger ratio
// wins: 256/1600 is 0.16 and 384/1200 is 0.32, so 512 × 384 comes out and covers both sides. A
// width of 3840 would ask for 2.4 times the size, and the picture keeps its own.
TEST(ScalePicture, CoversTheBoxAtMostAtItsOwnSizeAndRefusesWhatIsNoPictureWithinTheBound) {
  const std::string jpeg = noisy_photo(1600, 1200, 1);
  const std::string png = noisy_photo(800, 600, 2, "png");
  const std::string png_alpha = noisy_photo(800, 600, 3, "png", true);
  // The expected text holds the type as well as the size, since transparency decides between PNG
  // and JPEG. The sizes over the bound are chosen close to it: 10001 × 5000 is 50,005,000 pixels.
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

// The sizes a file declares and those of its pictures are set apart here. The first WebP's canvas,
// 7000 × 7000, is 49 million pixels and passes the bound, yet what comes out is its first picture,
// 1 × 1. The second's, 100 million, is refused on the canvas alone.
TEST(ScalePicture, WhatAHostileAuthorPostsCostsNoMoreThanItsFirstPictureWithinTheBounds) {
  // The GIF cases go from far too large down to a single row too many, 101 against 100. The first
  // JPEG is the control: the same maker with no repeated scan, so the refusal of the other comes
  // from its 2000 passes and not from being progressive.
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  } cases[] = {
      // Every frame at the canvas's size would be 400 × 196 MB.
      {"an animated WebP: its first picture", testkit::animated_webp(7000, 7000, 400), "image/jpeg 1x1"},
      {"an animated WebP beyond 50 megapixels", testkit::animated_webp(10000, 10000, 2), "refused: plus de 50 mégapixels"},
      {"a GIF whose picture is larger than its screen", testkit::gif_picture(100, 100, 23000, 23000),
       "refused: image GIF plus grande que son écran"},
      {"a GIF whose picture overflows its screen", testkit::gif_picture(100, 100, 100, 101),
       "refused: image GIF plus grande que son écran"},
      {"a progressive JPEG as an encoder writes it", testkit::jpeg_repeating_its_last_scan(640, 480, 0),
       "image/jpeg 512x384"},
      {"a JPEG whose last scan repeats 2000 times", testkit::jpeg_repeating_its_last_scan(640, 480, 2000),
       "refused: plus de 100 passes JPEG"},
  };
  // One box for all: its width of 512 takes the 640 × 480 JPEG to 512 × 384, while the 1 × 1
  // picture is not enlarged.
  for (const auto& c : cases) EXPECT_EQ(outcome(scale_picture(c.bytes, {512, 0})), c.expected) << c.name;
}

// Inputs that the decoding process of a test build takes as orders to misbehave.
TEST(ScalePicture, TheDecodingProcessReachesNoFileNorNetwork) {
  // The order travels as a picture's bytes would, so the same limits apply. The process survives
  // these four attempts and reports each one; the order below ends it, which leaves only the
  // general refusal.
  EXPECT_EQ(outcome(scale_picture("orvelle-test:reach", {512, 0})),
            "refused: open refusé, openat refusé, socket refusé, unix refusé");
  EXPECT_EQ(outcome(scale_picture("orvelle-test:run", {512, 0})), "refused: décodage interrompu")
      << "starting a program ends the process";
}

TEST(ScalePicture, ADecodingThatDiesOrOverrunsItsLimitsRefusesThatPictureOnly) {
  // The log is counted to the line at the end, so what earlier tests left in it must go first.
  clear_log_buffer();
  // Ten seconds of waiting against one of computing: the spinning process meets its CPU limit long
  // before the deadline, and the sleeping one, which uses no CPU, can only meet the deadline. Both
  // are set before any thread starts, as changing the environment while others read it is a race.
  setenv("ORVELLE_PICTURE_DEADLINE_MS", "10000", 1);
  setenv("ORVELLE_PICTURE_CPU_SECONDS", "1", 1);
  const std::string photo = noisy_photo(1600, 1200, 7);
  // The caller sees the same refusal for all four; only the log tells how the process ended, hence
  // the expected ending beside each input.
  struct Case {
    const char* input;
    std::string logged;
  } cases[] = {
      {"orvelle-test:crash", "(signal 6)"},
      {"orvelle-test:eat", "(signal 6)"},     // malloc fails at the memory limit
      {"orvelle-test:spin", "(signal 24)"},   // SIGXCPU at the CPU limit
      {"orvelle-test:sleep", "(délai dépassé)"},
  };
  // The tasks hold references into the cases above, which outlive these futures.
  std::vector<std::future<ScaledResult>> failing;
  for (const auto& c : cases)
    failing.push_back(std::async(std::launch::async, [&c] { return scale_picture(c.input, {512, 0}); }));
  // Meanwhile, with slots still free, a photo comes out.
  EXPECT_EQ(outcome(scale_picture(photo, {512, 0})), "image/jpeg 512x384");
  // Each get() waits for its decoding to end, so all four have been refused before the log is
  // read.
  for (auto& result : failing) EXPECT_EQ(outcome(result.get()), "refused: décodage interrompu");
  std::vector<std::string> lines;
  for (const auto& entry : log_buffer_snapshot()) lines.push_back(entry.text);
  // Two inputs may end the same way, so the count expected is the number of cases that share the
  // ending: 2 for signal 6, from the crash and the memory limit, and 1 for each of the others.
  for (const auto& c : cases)
    EXPECT_EQ(std::ranges::count(lines, "Image de la communauté refusée : son décodage s'est arrêté " + c.logged + "."),
              std::ranges::count_if(cases, [&](const Case& other) { return other.logged == c.logged; }))
        << c.input;
  // One line for each failure and no more: the photo that came out meanwhile logged nothing.
  EXPECT_EQ(lines.size(), std::size(cases));
  // The environment belongs to the whole test program: left in place, these limits would also bind
  // the tests run after this one.
  unsetenv("ORVELLE_PICTURE_DEADLINE_MS");
  unsetenv("ORVELLE_PICTURE_CPU_SECONDS");
}

// A side goes up to the next step: 300 to 384, 1100 to 1280, 620 to 768. One that is already a
// step stays, and a width past the last comes down to 3840. A missing height and a height of 0
// both give 0, but a width is required.
TEST(ReadPictureAsk, AWebAddressAndABoxRoundedUpToTheSteps) {
  struct Case {
    const char* name;
    const char* query;
    // No value means that the ask is refused as a whole: a bad height is enough, even with a good
    // address and width.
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
    // The address is compared as decoded, %3A and %2F turned back into ":" and "/".
    if (ask) got = ask->url + " " + std::to_string(ask->box.width) + "x" + std::to_string(ask->box.height);
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// Told from the requests the world received: two for three fetches. The second 1280 is answered
// from what was kept, while 384 goes back to the host, so a result serves its own box and not a
// smaller one.
TEST(PictureService, FetchesOverHttpsScalesAndKeepsThePictureAtHand) {
  testkit::CommunityWorld world;
  const std::string url = world.world.base_url() + "/content/photos/4000x3000-1.jpg";
  PictureService service;
  // 4000 × 3000 brought to a width of 1280 is 960 high; at 384 it is 288.
  EXPECT_EQ(outcome(service.fetch({url, {1280, 0}})), "image/jpeg 1280x960");
  EXPECT_EQ(outcome(service.fetch({url, {1280, 0}})), "image/jpeg 1280x960");
  EXPECT_EQ(outcome(service.fetch({url, {384, 0}})), "image/jpeg 384x288");
  EXPECT_EQ(world.world.requests_to("/content/photos/4000x3000-1.jpg").size(), 2u) << "the same box twice is fetched once";
}

TEST(PictureService, WhatTheServiceRefusesOrSendsBeyondTheCapIsNoPicture) {
  testkit::CommunityWorld world;
  const std::string base = world.world.base_url();
  // A good photo, reused as the body of the refused answers, so that what refuses them is the
  // status or the weight and not the picture.
  const std::string photo = noisy_photo(640, 480, 5);
  auto serve = [&](const char* path, int status, std::string body) {
    // Every answer claims to be a JPEG, the page of text included: that one has to be refused on
    // its bytes, not on its declared type.
    world.world.script("GET", path, {.status = status, .body = std::move(body), .content_type = "image/jpeg"});
  };
  // Bytes after the picture's end are read, and count.
  serve("/content/images/trainee.jpg", 200, photo + std::string(std::size_t{1} << 20, '\0'));
  // 41 × 2^20 bytes is 42,991,616, beyond 40 MB whether a megabyte is counted as 10^6 or 2^20
  // bytes. The picture itself is complete long before the cap, which shows that the trailer
  // counts.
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
  // One service for all the cases, each with its own address, so no answer can come from a picture
  // kept for an earlier case.
  PictureService service;
  for (const auto& c : cases) EXPECT_EQ(outcome(service.fetch({c.url, {512, 0}})), c.expected) << c.name;
}
