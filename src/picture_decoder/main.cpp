// orvelle-picture-decoder WIDTH HEIGHT SIZE: decodes the picture file of SIZE bytes on its
// standard input for a box of WIDTH × HEIGHT and writes on its standard output either
// "P <type> <width> <height>\n" and the encoded picture, or "R <reason>\n". The launcher
// starts one per picture, so that a stranger's file is decoded away from the player's tokens.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <cstdlib>
#include <string>
#include <string_view>

#include "picture_decoder/lockdown.hpp"
#include "picture_decoder/picture_decoding.hpp"
#include "picture_decoder/test_behaviours.hpp"

namespace {

std::optional<long long> number(const char* text, long long most) {
  std::string_view digits(text);
  long long value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || value < 0 || value > most) return std::nullopt;
  return value;
}

bool write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Exactly `size` bytes, or nothing.
std::optional<std::string> read_input(std::size_t size) {
  std::string file(size, '\0');
  for (std::size_t at = 0; at < size;) {
    ssize_t got = read(STDIN_FILENO, file.data() + at, size - at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    at += static_cast<std::size_t>(got);
  }
  return file;
}

std::string header(const orvelle::ScaledResult& picture) {
  if (!picture) return "R " + picture.error() + "\n";
  return "P " + picture->content_type + " " + std::to_string(picture->width) + " " + std::to_string(picture->height) + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  auto width = number(argv[1], 1 << 16), height = number(argv[2], 1 << 16), size = number(argv[3], 1ll << 30);
  if (!width || !height || !size) return 2;
  if (!orvelle::limit_resources()) return 3;
  orvelle::prepare_peak_report();
  orvelle::load_picture_decoders();
  if (!orvelle::forbid_system_access()) return 3;
  auto file = read_input(static_cast<std::size_t>(*size));
  if (!file) return 4;
  orvelle::act_on_test_input(*file);
  auto picture = orvelle::decode_picture(*file, {static_cast<int>(*width), static_cast<int>(*height)});
  bool written = write_all(orvelle::peak_report()) && write_all(header(picture)) && (!picture || write_all(picture->bytes));
  // Nothing to tidy: the process ends here.
  _exit(written ? 0 : 4);
}
