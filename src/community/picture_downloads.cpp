/*
 * Downloads picture files so that simultaneous asks for one address share a single transfer. The
 * first asker creates a Flight and does the download on its own thread; later askers wait on
 * changed_ for its result. Flights, counters and asker lists are guarded by lock_, which is
 * released during the transfer itself. A flight goes on while at least one asker wants it and
 * stop() has not been called.
 */
#include "community/picture_downloads.hpp"

#include <glib.h>

#include <algorithm>
#include <vector>

#include "core/http_client.hpp"

namespace orvelle {
namespace {

constexpr std::string_view kDownloadsStopped = "arrêt du launcher";
constexpr std::string_view kDownloadTooLarge = "plus de 40 Mo";
// How often a wait looks again at whether its asker still waits.
constexpr auto kDownloadLookAgain = std::chrono::milliseconds(200);

bool asker_gave_up(const std::atomic<bool>* flag) { return flag != nullptr && flag->load(); }

// Scheme, name and port: the bounds of one host.
std::string download_host_of(const std::string& url) {
  // An address that does not parse serves as its own key, so it still falls under the per-host
  // limit.
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return url;
  // GLib gives port -1 when the address names none. The parts are copied into the string because
  // they belong to uri, which is freed next.
  std::string host = std::string(g_uri_get_scheme(uri)) + "://" + (g_uri_get_host(uri) ? g_uri_get_host(uri) : "") +
                     ":" + std::to_string(g_uri_get_port(uri));
  g_uri_unref(uri);
  return host;
}

HttpClient picture_client(const DownloadLimits& limits) {
  HttpClientOptions options;
  options.user_agent = std::string(kUserAgent);
  options.connect_timeout = limits.connect;
  options.idle_read_timeout = limits.silence;
  options.overall_timeout = limits.deadline;
  options.follow_redirects = true;
  options.web_view_ports_only = true;
  return HttpClient(std::move(options));
}

}  // namespace

struct PictureDownloads::Flight {
  std::vector<const std::atomic<bool>*> askers;  // those waiting; null: one that never gives up
  bool finished = false;
  // Means something only once finished is true: before that it holds a null pointer, which would
  // pass for a success.
  DownloadedFile file;
};

PictureDownloads::PictureDownloads(DownloadLimits limits) : limits_(limits) {}

std::string PictureDownloads::unwanted() const { return std::string(stopping_ ? kDownloadsStopped : kPictureGivenUp); }

// Needs lock_, since askers come and go under it. A flight with no askers left is unwanted.
bool PictureDownloads::wanted(const Flight& flight) const {
  return !stopping_ && std::ranges::any_of(flight.askers, [](const auto* flag) { return !asker_gave_up(flag); });
}

DownloadedFile PictureDownloads::download(const std::string& url, const std::atomic<bool>* given_up) {
  std::unique_lock lock(lock_);
  if (stopping_) return std::unexpected(std::string(kDownloadsStopped));
  auto& slot = flights_[url];
  bool first = slot == nullptr;
  if (first) slot = std::make_shared<Flight>();
  // Own a share of the flight: the map entry is erased when the download ends, while waiters still
  // have to read the result.
  std::shared_ptr<Flight> flight = slot;
  flight->askers.push_back(given_up);
  // Removes a single entry, so two askers with the same flag, or with none, each take out one of
  // their own.
  auto leave = [&] { flight->askers.erase(std::ranges::find(flight->askers, given_up)); };

  if (!first) {
    while (!flight->finished && !stopping_ && !asker_gave_up(given_up)) changed_.wait_for(lock, kDownloadLookAgain);
    leave();
    // A finished result comes first, even if the asker gave up or stop() was called meanwhile.
    if (flight->finished) return flight->file;
    return std::unexpected(unwanted());
  }

  std::string host = download_host_of(url);
  // With the default limits, a fifth download from one host waits although 12 - 4 = 8 places
  // remain for others. Asks for the same address can join during this wait, too.
  while (wanted(*flight) && (per_host_[host] >= limits_.per_host || running_ >= limits_.in_all))
    changed_.wait_for(lock, kDownloadLookAgain);
  // The wait also ends when nobody wants the file any more, so this must be checked again before
  // taking a place.
  if (wanted(*flight)) {
    ++per_host_[host];
    ++running_;
    // fetch takes lock_ itself and the mutex is not recursive; holding it here would deadlock, and
    // would keep others from joining.
    lock.unlock();
    DownloadedFile file = fetch(url, flight);
    lock.lock();
    if (--per_host_[host] == 0) per_host_.erase(host);
    --running_;
    flight->file = std::move(file);
  } else {
    flight->file = std::unexpected(unwanted());
  }
  flight->finished = true;
  // Files are not cached here: a later ask for this address starts a new download, also after a
  // failure.
  flights_.erase(url);
  leave();
  // Wakes everyone, because waiters for this file and first askers waiting for a free place share
  // the one condition.
  changed_.notify_all();
  return flight->file;
}

// Call without lock_ held.
DownloadedFile PictureDownloads::fetch(const std::string& url, const std::shared_ptr<Flight>& flight) {
  HttpClient client = picture_client(limits_);
  auto file = std::make_shared<std::string>();
  bool too_large = false;
  long refused = 0;
  HttpRequest request;
  request.url = url;
  request.cancel_when = [this, &flight] {
    std::lock_guard guard(lock_);
    return !wanted(*flight);
  };
  auto sent = client.send_streamed(request, [&](std::string_view bytes) {
    // Checked before storing anything, so the body of an error page is never taken for a picture:
    // 404 / 100 is 4, not 2.
    if (client.answer_status() / 100 != 2) {
      refused = client.answer_status();
      return false;
    }
    too_large = file->size() + bytes.size() > kMaxPictureBytes;
    if (!too_large) file->append(bytes);
    return !too_large;
  });
  // A refusal with an empty body never reaches the callback, so its status is picked up here.
  if (sent && sent->status / 100 != 2) refused = sent->status;
  // The callback's own reasons are tested before the client's error, so a transfer it cut short is
  // reported by its cause.
  if (refused != 0) return std::unexpected("statut " + std::to_string(refused));
  if (too_large) return std::unexpected(std::string(kDownloadTooLarge));
  if (!sent) {
    std::lock_guard guard(lock_);
    if (!wanted(*flight)) return std::unexpected(unwanted());
    return std::unexpected(sent.error());
  }
  return file;
}

void PictureDownloads::stop() {
  std::lock_guard guard(lock_);
  // Never set back: later calls to download are refused at entry. Running transfers notice it
  // through cancel_when, and this does not wait for them.
  stopping_ = true;
  changed_.notify_all();
}

}  // namespace orvelle
