// The files of the page's pictures, downloaded apart from their decoding: a few at once per
// host and more in all, each within a time limit, so that a slow or silent host holds up
// only its own pictures; asks for one address in flight share its download, which is given
// up once no one waits for it.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace orvelle {

// A 48-megapixel phone photo is 15 to 25 MB as JPEG; what is larger is no photo of the
// community's.
inline constexpr std::size_t kMaxPictureBytes = std::size_t{40} << 20;

// Why a picture no one waits for any more has none.
inline constexpr std::string_view kPictureGivenUp = "abandonnée";

struct DownloadLimits {
  int per_host = 4;  // a host is its scheme, name and port
  int in_all = 12;
  // As long as the largest picture takes at a slow but steady rate: a host slower than that
  // is not waited for.
  std::chrono::milliseconds deadline = std::chrono::seconds(15) + std::chrono::seconds(kMaxPictureBytes / (512 << 10));
  std::chrono::milliseconds silence = std::chrono::seconds(20);
  std::chrono::milliseconds connect = std::chrono::seconds(10);
};

// The whole file, or why there is none (for the log).
using DownloadedFile = std::expected<std::shared_ptr<const std::string>, std::string>;

class PictureDownloads {
 public:
  explicit PictureDownloads(DownloadLimits limits = {});

  // Blocks until the file is there, or refused, or stop(), or `given_up` turns true (the asker
  // no longer waits): then it answers at once, unless its thread downloads for other askers.
  DownloadedFile download(const std::string& url, const std::atomic<bool>* given_up = nullptr);

  // Every download in flight and every later one ends at once, with an error.
  void stop();

 private:
  struct Flight;
  bool wanted(const Flight& flight) const;  // under lock_
  std::string unwanted() const;
  DownloadedFile fetch(const std::string& url, const std::shared_ptr<Flight>& flight);

  const DownloadLimits limits_;
  std::atomic<bool> stopping_ = false;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::map<std::string, std::shared_ptr<Flight>> flights_;  // by address
  std::map<std::string, int> per_host_;
  int running_ = 0;
};

}  // namespace orvelle
