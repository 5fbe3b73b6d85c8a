#include "picture_decoder/picture_decoding.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>

#include "picture_decoder/picture_shapes.hpp"

namespace orvelle {
namespace {

// Photos are drawn as photos: no visible loss at the drawn size, a fraction of PNG's bytes.
constexpr const char* kJpegQuality = "85";

const char* loader_type(PictureKind kind) {
  switch (kind) {
    case PictureKind::jpeg: return "jpeg";
    case PictureKind::png: return "png";
    case PictureKind::gif: return "gif";
    case PictureKind::webp: return "webp";
  }
  return nullptr;
}

// The scale at which a picture of w × h covers the box, at most 1.
double cover_scale(int w, int h, PictureBox box) {
  double scale = std::max(static_cast<double>(box.width) / w, static_cast<double>(box.height) / h);
  return std::min(1.0, scale);
}

int scaled(int side, double scale) { return std::max(1, static_cast<int>(std::ceil(side * scale))); }

struct Decoding {
  PictureBox box;
  std::string refused;
};

void on_size(GdkPixbufLoader* loader, int w, int h, gpointer data) {
  auto& decoding = *static_cast<Decoding*>(data);
  if (w <= 0 || h <= 0 || static_cast<long long>(w) * h > kMaxPicturePixels) {
    decoding.refused = kTooManyPixels;
    // No size at all: the loader stops before it allocates anything.
    gdk_pixbuf_loader_set_size(loader, 0, 0);
    return;
  }
  // Whichever way the photo's orientation turns it, the box is covered; the exact size
  // follows once it is turned.
  double scale = std::max(cover_scale(w, h, decoding.box), cover_scale(h, w, decoding.box));
  if (scale < 1.0) gdk_pixbuf_loader_set_size(loader, scaled(w, scale), scaled(h, scale));
}

// The whole file in one write, then the loader closed, unless the picture is refused on the
// way: a refused picture is never closed, since closing is what decodes in some loaders.
GdkPixbuf* decoded(PictureKind kind, std::string_view bytes, Decoding& decoding) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(loader_type(kind), nullptr);
  if (loader == nullptr) {
    decoding.refused = kNoPictureKind;
    return nullptr;
  }
  g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size), &decoding);
  GError* error = nullptr;
  bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(),
                                         &error);
  g_clear_error(&error);
  GdkPixbuf* picture = nullptr;
  if (written && decoding.refused.empty() && gdk_pixbuf_loader_close(loader, &error))
    picture = gdk_pixbuf_loader_get_pixbuf(loader);
  g_clear_error(&error);
  if (picture != nullptr) g_object_ref(picture);
  else if (decoding.refused.empty()) decoding.refused = kUnreadablePicture;
  g_object_unref(loader);
  return picture;
}

ScaledResult encoded(GdkPixbuf* picture) {
  ScaledPicture out;
  out.width = gdk_pixbuf_get_width(picture);
  out.height = gdk_pixbuf_get_height(picture);
  bool alpha = gdk_pixbuf_get_has_alpha(picture);
  gchar* buffer = nullptr;
  gsize size = 0;
  bool saved = alpha ? gdk_pixbuf_save_to_buffer(picture, &buffer, &size, "png", nullptr, nullptr)
                     : gdk_pixbuf_save_to_buffer(picture, &buffer, &size, "jpeg", nullptr, "quality", kJpegQuality, nullptr);
  if (!saved) return std::unexpected(kUnreadablePicture);
  out.bytes.assign(buffer, size);
  g_free(buffer);
  out.content_type = alpha ? "image/png" : "image/jpeg";
  return out;
}

}  // namespace

void load_picture_decoders() {
  for (auto kind : {PictureKind::jpeg, PictureKind::png, PictureKind::gif, PictureKind::webp}) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(loader_type(kind), nullptr);
    if (loader == nullptr) continue;
    gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
  }
}

ScaledResult decode_picture(std::string_view bytes, PictureBox box) {
  if (box.width <= 0 || box.height < 0) return std::unexpected(kUnreadablePicture);
  auto file = picture_to_decode(bytes);
  if (!file) return std::unexpected(file.error());
  Decoding decoding{box, {}};
  GdkPixbuf* picture = decoded(file->kind, file->still.empty() ? bytes : file->still, decoding);
  if (picture == nullptr) return std::unexpected(decoding.refused);
  GdkPixbuf* turned = gdk_pixbuf_apply_embedded_orientation(picture);
  g_object_unref(picture);
  int w = gdk_pixbuf_get_width(turned), h = gdk_pixbuf_get_height(turned);
  double scale = cover_scale(w, h, box);
  if (scale < 1.0 && (scaled(w, scale) < w || scaled(h, scale) < h)) {
    GdkPixbuf* smaller = gdk_pixbuf_scale_simple(turned, scaled(w, scale), scaled(h, scale), GDK_INTERP_BILINEAR);
    g_object_unref(turned);
    turned = smaller;
  }
  if (turned == nullptr) return std::unexpected(kUnreadablePicture);
  ScaledResult out = encoded(turned);
  g_object_unref(turned);
  return out;
}

}  // namespace orvelle
