// The pictures of community content as the page draws them: the page asks for a picture at
// the size of its box, the core downloads it (picture_downloads.hpp), scales it and keeps the
// last few at hand.
#pragma once
#include <atomic>
#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "community/picture_downloads.hpp"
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
  PictureService() : PictureService(DownloadLimits{}) {}
  explicit PictureService(DownloadLimits limits) : downloads_(limits) {}

  // Blocks for the download and the decoding: never on the main thread. Once `given_up`
  // turns true (the page no longer waits), it answers at once and decodes nothing.
  ScaledResult fetch(const PictureAsk& ask, const std::atomic<bool>* given_up = nullptr);
  // Every fetch in flight and every later one ends at once, refused.
  void stop() { downloads_.stop(); }

 private:
  struct Kept {
    std::string key;
    ScaledPicture picture;
  };
  std::optional<ScaledPicture> cached(const std::string& key);
  void keep(std::string key, const ScaledPicture& picture);

  PictureDownloads downloads_;
  std::mutex lock_;
  std::list<Kept> kept_;  // most recent first
  std::size_t kept_bytes_ = 0;
};

}  // namespace orvelle
