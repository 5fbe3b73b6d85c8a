// The signed bundle manifest: every entry of the AppDir (path, type, mode, size, SHA-256,
// link target), signed with the update key. A bundle is valid when the signature holds
// and the tree matches the manifest exactly, nothing missing and nothing extra.
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvelle {

inline constexpr std::string_view kManifestName = ".manifest";
inline constexpr std::string_view kManifestSignatureName = ".manifest.minisig";

// One line per entry, "path\tkind\tmode\tsize\tsha256\ttarget\n", sorted byte-wise; the
// manifest and its signature are left out.
std::expected<std::string, std::string> bundle_manifest_text(const std::filesystem::path& root);

// The check that takes the place of the system's code signature check.
std::expected<void, std::string> verify_bundle(const std::filesystem::path& root, std::string_view public_key);

// Whether `folder` holds the same version as `reference`, whatever its inode: the same
// manifest and signature, and a tree that matches that manifest exactly.
bool holds_same_version(const std::filesystem::path& folder, const std::filesystem::path& reference);

}  // namespace orvelle
