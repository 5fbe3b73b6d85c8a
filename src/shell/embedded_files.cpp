/*
 * Finds embedded files by exact path and unpacks them into memory on request. Lookups return
 * pointers into the static table, which callers must not free, or null when nothing matches.
 */
#include "shell/embedded_files.hpp"

#include <brotli/decode.h>

namespace orvelle::shell {

std::span<const EmbeddedFile> embedded_files() { return {kEmbeddedFiles, kEmbeddedFileCount}; }

const EmbeddedFile* find_embedded_file(std::string_view path) {
  for (const auto& file : embedded_files())
    if (file.path == path) return &file;
  return nullptr;
}

std::expected<std::string, std::string> decompress(const EmbeddedFile& file) {
  std::string out(file.size, '\0');
  std::size_t size = out.size();
  auto result = BrotliDecoderDecompress(file.brotli_size, reinterpret_cast<const uint8_t*>(file.brotli), &size,
                                        reinterpret_cast<uint8_t*>(out.data()));
  // The decoder overwrites size with the bytes written, so output shorter than the recorded size
  // is an error too.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != file.size)
    return std::unexpected("fichier intégré illisible : " + std::string(file.path));
  return out;
}

}  // namespace orvelle::shell
