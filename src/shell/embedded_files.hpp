// The built interface compiled into the launcher: each file Brotli-compressed, with its
// content type, looked up by its path ("/index.html", "/assets/…").
#pragma once
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace orvelle::shell {

struct EmbeddedFile {
  std::string_view path;
  std::string_view content_type;
  const char* brotli;
  std::size_t brotli_size;
  std::size_t size;
};

// Generated at build time; the last entry is an empty sentinel.
extern const EmbeddedFile kEmbeddedFiles[];
extern const std::size_t kEmbeddedFileCount;

std::span<const EmbeddedFile> embedded_files();
const EmbeddedFile* find_embedded_file(std::string_view path);
std::expected<std::string, std::string> decompress(const EmbeddedFile& file);

}  // namespace orvelle::shell
