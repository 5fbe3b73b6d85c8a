// Suspicion towards the signed archive before it may replace the application: one
// top-level AppDir with safe paths, a tree of folders, plain files and links that stay
// inside it; our own copy for the backup and the tree listing that compares it.
#pragma once
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle {

inline constexpr std::size_t kStagedTreeMaxEntries = 200'000;
inline constexpr std::string_view kBundleSuffix = ".AppDir";

// The name of the single AppDir at the archive's top level, or the refusal text.
std::expected<std::string, std::string> check_archive_listing(const std::filesystem::path& archive);
std::expected<std::string, std::string> check_archive_listing_bytes(std::string_view archive);

std::expected<void, std::string> extract_archive(const std::filesystem::path& archive,
                                                 const std::filesystem::path& into);
std::expected<void, std::string> extract_archive_bytes(std::string_view archive, const std::filesystem::path& into);

std::expected<void, std::string> check_staged_tree(const std::filesystem::path& root,
                                                   std::size_t max_entries = kStagedTreeMaxEntries);

// Sorted lines "f path size exec", "d path", "l path -> target"; the error is the system's.
std::expected<std::vector<std::string>, std::string> tree_manifest(const std::filesystem::path& root);

// Copies a tree keeping modes, symbolic links and times, and flushes it to the disk; the
// destination is replaced.
std::expected<void, std::string> copy_tree(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a tree, ignoring failures (clean-ups).
void remove_tree(const std::filesystem::path& path);

}  // namespace orvelle
