/*
 * Feeds a file piece by piece to a Digest through read_file_in_pieces and returns the result in
 * hex, or the read's error code.
 */
#include "core/file_digest.hpp"

#include "core/encoding.hpp"
#include "platform/file_read.hpp"

namespace orvelle {

std::expected<std::string, std::error_code> file_digest_hex(const std::filesystem::path& path, DigestKind kind) {
  Digest digest(kind);
  if (auto failed = read_file_in_pieces(path, std::size_t{64} << 10, [&](std::string_view piece) { digest.update(piece); }))
    return std::unexpected(failed);
  return hex_encode(digest.finish());
}

}  // namespace orvelle
