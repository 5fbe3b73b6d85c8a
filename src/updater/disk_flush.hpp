// Forcing what was written under a path to the storage device before the journal relies
// on it: one syncfs of the file system that holds it, cheaper than a flush per file.
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvelle {

// `point` names the fault point that follows the flush (tests observe the order there).
std::expected<void, std::string> flush_file_system(const std::filesystem::path& path, std::string_view point);

// The folder's own entries (a rename, a removal) on the disk; a failure is not reported.
// Each flush made passes the fault point flushed_point(folder): tests see which folder was
// flushed when.
void flush_folder(const std::filesystem::path& folder);
std::string flushed_point(const std::filesystem::path& folder);

}  // namespace orvelle
