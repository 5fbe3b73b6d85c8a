/*
 * Serves community pictures scaled to the page's boxes. read_picture_ask turns a query into an
 * address and a rounded box; PictureService::fetch then answers from its kept pictures or
 * downloads, scales and keeps the result. The kept list and its byte count change together under
 * lock_, which is not held during downloads or scaling. A separate semaphore limits simultaneous
 * downloads.
 */
#include "community/picture_service.hpp"

#include <glib.h>

#include <algorithm>
#include <charconv>

#include "core/http_client.hpp"

namespace orvelle {
namespace {

// A 48-megapixel phone photo is 15 to 25 MB as JPEG; what is larger is no photo of the
// community's.
constexpr std::size_t kMaxPictureBytes = std::size_t{40} << 20;
// The last pictures asked, so that the page going back to a view does not fetch them again;
// a full-width hero at 1920 px is about 300 KB.
constexpr std::size_t kKeptBytes = std::size_t{32} << 20;

// The whole text must be a number: "12px", an empty value, a negative one and one too big for an
// int are all refused. Zero passes, and the caller decides what it means.
std::optional<int> read_pixels(const char* text) {
  if (text == nullptr) return std::nullopt;
  std::string_view digits(text);
  int value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() || value < 0) return std::nullopt;
  return value;
}

// A picture is fetched with no credential, so an http address costs nothing; redirects still
// go to https only.
bool is_web_address(const char* text) {
  GUri* uri = g_uri_parse(text, G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return false;
  const char* host = g_uri_get_host(uri);
  const char* scheme = g_uri_get_scheme(uri);
  // Evaluated before the unref, since scheme and host point into uri.
  bool web = (g_strcmp0(scheme, "https") == 0 || g_strcmp0(scheme, "http") == 0) && host != nullptr && *host != '\0';
  g_uri_unref(uri);
  return web;
}

}  // namespace

// Relies on the steps being in ascending order: 300 gives 384, and anything above 3840 gives 3840.
// Zero would give 64, so a height left open must not be passed in.
int picture_step(int pixels) {
  for (int step : kPictureSteps)
    if (pixels <= step) return step;
  return std::end(kPictureSteps)[-1];
}

std::optional<PictureAsk> read_picture_ask(std::string_view query) {
  std::string text(query);
  GHashTable* params = g_uri_parse_params(text.c_str(), -1, "&", G_URI_PARAMS_NONE, nullptr);
  if (params == nullptr) return std::nullopt;
  std::optional<PictureAsk> ask;
  // Owned by the table, so it has to be copied into the ask before the table is released.
  const char* src = static_cast<const char*>(g_hash_table_lookup(params, "src"));
  auto width = read_pixels(static_cast<const char*>(g_hash_table_lookup(params, "w")));
  const char* h = static_cast<const char*>(g_hash_table_lookup(params, "h"));
  // A missing h means a height left open, written as 0; an h that is present but unreadable
  // refuses the whole ask.
  auto height = h == nullptr ? std::optional<int>(0) : read_pixels(h);
  // For example, w=300 and h=200 give a box of 384 by 256, while w=300 alone gives 384 by 0.
  if (src != nullptr && is_web_address(src) && width && *width > 0 && height)
    ask = PictureAsk{src, PictureBox{picture_step(*width), *height == 0 ? 0 : picture_step(*height)}};
  g_hash_table_unref(params);
  return ask;
}

ScaledResult PictureService::fetch(const PictureAsk& ask) {
  // Built from the rounded box, so asks for 300 and 380 pixels of width share the key that starts
  // with 384.
  std::string key = std::to_string(ask.box.width) + "x" + std::to_string(ask.box.height) + " " + ask.url;
  if (auto picture = cached(key)) return *picture;
  // Taken after the cache lookup, so a kept picture never waits for a download place.
  decoding_.acquire();
  HttpClient client = build_http_client();
  std::string file;
  bool too_large = false;
  long refused = 0;
  HttpRequest request;
  request.url = ask.url;
  auto sent = client.send_streamed(request, [&](std::string_view bytes) {
    if (client.answer_status() / 100 != 2) {
      refused = client.answer_status();
      return false;
    }
    // Tested before appending, so the file held never grows past the cap; a file of exactly the
    // cap is accepted.
    too_large = file.size() + bytes.size() > kMaxPictureBytes;
    if (!too_large) file.append(bytes);
    return !too_large;
  });
  // Given back before scaling, which has its own limit on how many run at once.
  decoding_.release();
  if (sent && sent->status / 100 != 2) refused = sent->status;
  if (refused != 0) return std::unexpected("statut " + std::to_string(refused));
  if (too_large) return std::unexpected("plus de 40 Mo");
  if (!sent) return std::unexpected(sent.error());
  ScaledResult picture = scale_picture(file, ask.box);
  // Only successes are kept, so a picture that failed is tried again at the next ask.
  if (picture) keep(std::move(key), *picture);
  return picture;
}

std::optional<ScaledPicture> PictureService::cached(const std::string& key) {
  std::lock_guard guard(lock_);
  auto it = std::ranges::find(kept_, key, &Kept::key);
  if (it == kept_.end()) return std::nullopt;
  // Moves the entry to the front as the most recently used. Splicing leaves the iterator valid, so
  // it can still be read below.
  kept_.splice(kept_.begin(), kept_, it);
  return it->picture;
}

void PictureService::keep(std::string key, const ScaledPicture& picture) {
  std::lock_guard guard(lock_);
  // Two threads can miss the cache for the same key and both fetch it; the second copy is dropped
  // so its bytes are not counted twice.
  if (std::ranges::find(kept_, key, &Kept::key) != kept_.end()) return;
  kept_.push_front(Kept{std::move(key), picture});
  kept_bytes_ += picture.bytes.size();
  // Drops the least recently used first. A picture larger than the whole budget ends up removing
  // itself too, which leaves an empty list and a count of 0.
  while (kept_bytes_ > kKeptBytes) {
    kept_bytes_ -= kept_.back().picture.bytes.size();
    kept_.pop_back();
  }
}

}  // namespace orvelle
