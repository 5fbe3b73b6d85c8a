// Digests of files on disk, read in pieces.
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/crypto.hpp"

namespace orvelle {

// The digest of the file's bytes in lower-case hexadecimal. The file may be one a program put
// in the player's folders: anything but a regular file (a FIFO, a device) is refused without
// waiting: invalid argument.
std::expected<std::string, std::error_code> file_digest_hex(const std::filesystem::path& path, DigestKind kind);

}  // namespace orvelle
