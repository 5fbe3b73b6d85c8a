// The pictures of community content as the page draws them: the page asks for a picture at
// the size of its box, the core fetches it (https only, the launcher's time limits, a byte
// cap), scales it and keeps the last few at hand.
#pragma once
#include <cstddef>
#include <expected>
#include <list>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>

#include "community/picture_scaling.hpp"

namespace orvelle {

// The widths and heights a box is rounded up to, so that boxes of nearly one size share a
// cached picture; the last is the largest drawn.
inline constexpr int kPictureSteps[] = {64, 128, 192, 256, 384, 512, 768, 1024, 1280, 1600, 1920, 2560, 3200, 3840};
int picture_step(int pixels);

struct PictureAsk {
  std::string url;  // https
  PictureBox box;   // rounded up to the steps
};

// The page's ask, from the query of the route's address: src (an https address), w (pixels,
// at least 1) and h (pixels, optional).
std::optional<PictureAsk> read_picture_ask(std::string_view query);

class PictureService {
 public:
  // Blocks for the download and the decoding: never on the main thread.
  ScaledResult fetch(const PictureAsk& ask);

 private:
  struct Kept {
    std::string key;
    ScaledPicture picture;
  };
  std::optional<ScaledPicture> cached(const std::string& key);
  void keep(std::string key, const ScaledPicture& picture);

  // A download is held whole until it is decoded (up to 40 MB): so few at once bound what the
  // launcher itself holds while a feed of them arrives.
  std::counting_semaphore<3> decoding_{3};
  std::mutex lock_;
  std::list<Kept> kept_;  // most recent first
  std::size_t kept_bytes_ = 0;
};

}  // namespace orvelle
