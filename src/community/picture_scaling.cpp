#include "community/picture_scaling.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>

namespace orvelle {
namespace {

constexpr const char* kNoPictureKind = "ni JPEG, ni PNG, ni WebP, ni GIF";
constexpr const char* kTooManyPixels = "plus de 50 mégapixels";
constexpr const char* kUnreadablePicture = "illisible";
// Enough of the file to tell its kind (WebP's names itself at bytes 8 to 11) and for the
// loader's first write: the WebP loader reads its whole header from that one.
constexpr std::size_t kHeadBytes = 4096;
// Photos are drawn as photos: no visible loss at the drawn size, a fraction of PNG's bytes.
constexpr const char* kJpegQuality = "85";

// Only the kinds the page shows: GdkPixbuf would otherwise pick any loader the system has
// (SVG, TGA, ICNS…), each a parser of its own, some without a size announced before decoding.
const char* loader_type(std::string_view head) {
  if (head.starts_with("\xFF\xD8\xFF")) return "jpeg";
  if (head.starts_with("\x89PNG\r\n\x1A\n")) return "png";
  if (head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == "WEBP") return "webp";
  // An animated GIF is drawn as its first picture.
  if (head.starts_with("GIF87a") || head.starts_with("GIF89a")) return "gif";
  return nullptr;
}

// The scale at which a picture of w × h covers the box, at most 1.
double cover_scale(int w, int h, PictureBox box) {
  double scale = std::max(static_cast<double>(box.width) / w, static_cast<double>(box.height) / h);
  return std::min(1.0, scale);
}

int scaled(int side, double scale) { return std::max(1, static_cast<int>(std::ceil(side * scale))); }

}  // namespace

struct PictureDecoder::Impl {
  PictureBox box;
  std::string head;
  GdkPixbufLoader* loader = nullptr;
  bool closed = false;
  std::string refused;

  ~Impl() {
    if (loader == nullptr) return;
    // A loader dropped unclosed complains; its result no longer matters.
    if (!closed) gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
  }

  static void on_size(GdkPixbufLoader* loader, int w, int h, gpointer data) {
    auto& self = *static_cast<Impl*>(data);
    if (w <= 0 || h <= 0 || static_cast<long long>(w) * h > kMaxPicturePixels) {
      self.refused = kTooManyPixels;
      // No size at all: the loader stops before it allocates anything.
      gdk_pixbuf_loader_set_size(loader, 0, 0);
      return;
    }
    // Whichever way the photo's orientation turns it, the box is covered; the exact size
    // follows once it is turned.
    double scale = std::max(cover_scale(w, h, self.box), cover_scale(h, w, self.box));
    if (scale < 1.0) gdk_pixbuf_loader_set_size(loader, scaled(w, scale), scaled(h, scale));
  }

  bool write(std::string_view bytes) {
    GError* error = nullptr;
    if (!gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error)) {
      if (refused.empty()) refused = kUnreadablePicture;
      g_clear_error(&error);
      return false;
    }
    return refused.empty();
  }

  bool start() {
    const char* type = loader_type(head);
    if (type != nullptr) loader = gdk_pixbuf_loader_new_with_type(type, nullptr);
    if (loader == nullptr) {
      refused = kNoPictureKind;
      return false;
    }
    g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size), this);
    return write(head);
  }
};

PictureDecoder::PictureDecoder(PictureBox box) : impl_(std::make_unique<Impl>()) {
  impl_->box = box;
  if (box.width <= 0 || box.height < 0) impl_->refused = kUnreadablePicture;
}

PictureDecoder::~PictureDecoder() = default;

bool PictureDecoder::feed(std::string_view bytes) {
  Impl& d = *impl_;
  if (!d.refused.empty()) return false;
  if (d.loader != nullptr) return d.write(bytes);
  std::size_t taken = std::min(bytes.size(), kHeadBytes - d.head.size());
  d.head.append(bytes.substr(0, taken));
  if (d.head.size() < kHeadBytes) return true;
  return d.start() && (taken == bytes.size() || d.write(bytes.substr(taken)));
}

ScaledResult PictureDecoder::finish() {
  Impl& d = *impl_;
  // A picture smaller than the head starts here.
  if (d.refused.empty() && d.loader == nullptr) d.start();
  if (!d.refused.empty()) return std::unexpected(d.refused);
  GError* error = nullptr;
  d.closed = true;
  bool whole = gdk_pixbuf_loader_close(d.loader, &error);
  g_clear_error(&error);
  GdkPixbuf* decoded = whole ? gdk_pixbuf_loader_get_pixbuf(d.loader) : nullptr;
  if (decoded == nullptr) return std::unexpected(d.refused.empty() ? std::string(kUnreadablePicture) : d.refused);
  GdkPixbuf* turned = gdk_pixbuf_apply_embedded_orientation(decoded);
  int w = gdk_pixbuf_get_width(turned), h = gdk_pixbuf_get_height(turned);
  double scale = cover_scale(w, h, d.box);
  if (scale < 1.0 && (scaled(w, scale) < w || scaled(h, scale) < h)) {
    GdkPixbuf* smaller = gdk_pixbuf_scale_simple(turned, scaled(w, scale), scaled(h, scale), GDK_INTERP_BILINEAR);
    g_object_unref(turned);
    turned = smaller;
  }
  ScaledPicture picture;
  if (turned == nullptr) return std::unexpected(kUnreadablePicture);
  picture.width = gdk_pixbuf_get_width(turned);
  picture.height = gdk_pixbuf_get_height(turned);
  bool alpha = gdk_pixbuf_get_has_alpha(turned);
  gchar* buffer = nullptr;
  gsize size = 0;
  bool saved = alpha ? gdk_pixbuf_save_to_buffer(turned, &buffer, &size, "png", &error, nullptr)
                     : gdk_pixbuf_save_to_buffer(turned, &buffer, &size, "jpeg", &error, "quality", kJpegQuality, nullptr);
  g_clear_error(&error);
  g_object_unref(turned);
  if (!saved) return std::unexpected(kUnreadablePicture);
  picture.bytes.assign(buffer, size);
  g_free(buffer);
  picture.content_type = alpha ? "image/png" : "image/jpeg";
  return picture;
}

ScaledResult scale_picture(std::string_view bytes, PictureBox box) {
  PictureDecoder decoder(box);
  decoder.feed(bytes);
  return decoder.finish();
}

}  // namespace orvelle
