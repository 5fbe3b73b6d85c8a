// The signed bundle manifest: every entry of the AppDir (path, type, mode, size, SHA-256,
// link target), signed with the update key. A bundle is valid when the signature holds
// and the tree matches the manifest exactly, nothing missing and nothing extra.
#pragma once
#include <expected>
#include <filesystem>
#include <optional>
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

// The version the AppDir's manifest was signed for (its trusted comment "Orvelle X manifest",
// as packaging/release writes it); none when the signature does not hold.
std::optional<std::string> signed_release_version(const std::filesystem::path& root, std::string_view public_key);

// Whether two trees are equal entry for entry (kind, mode, size, content, link target),
// whatever their inodes and owners; `ignored_mode_bits` are left out of the modes.
bool same_tree(const std::filesystem::path& a, const std::filesystem::path& b, unsigned ignored_mode_bits = 0);

}  // namespace orvelle
