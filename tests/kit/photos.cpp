#include "kit/photos.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <stdexcept>

namespace orvelle::testkit {

std::string noisy_photo(int width, int height, unsigned seed, const char* type, bool alpha) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
  if (pixbuf == nullptr) throw std::runtime_error("noisy_photo: no room for the pixels");
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf), channels = gdk_pixbuf_get_n_channels(pixbuf);
  std::uint32_t state = seed * 2654435761u + 1;
  for (int y = 0; y < height; ++y) {
    guchar* row = pixels + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      state ^= state << 13, state ^= state >> 17, state ^= state << 5;
      int base = (x * 160 / width + y * 96 / height + static_cast<int>(seed * 37)) & 0xff;
      guchar* p = row + static_cast<std::size_t>(x) * channels;
      p[0] = static_cast<guchar>((base + (state & 0x3f)) & 0xff);
      p[1] = static_cast<guchar>((base / 2 + ((state >> 8) & 0x3f)) & 0xff);
      p[2] = static_cast<guchar>((255 - base + ((state >> 16) & 0x3f)) & 0xff);
      if (alpha) p[3] = static_cast<guchar>(128 + (x & 0x7f));
    }
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  gboolean saved = std::string_view(type) == "jpeg"
                       ? gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", nullptr, "quality", "90", nullptr)
                       : gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, nullptr);
  g_object_unref(pixbuf);
  if (!saved) throw std::runtime_error(std::string("noisy_photo: no ") + type + " encoder");
  std::string bytes(buffer, size);
  g_free(buffer);
  return bytes;
}

}  // namespace orvelle::testkit
