// Makes the disk match the work lists: a check pass (presence and size, SHA-256 for the
// files served by digest) and a download pass (retries, digest while streaming, ".part"
// then rename), then the Java runtime's folders and links.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "core/command_error.hpp"
#include "core/http_client.hpp"
#include "install/mojang_formats.hpp"
#include "install/progress.hpp"
#include "install/work_lists.hpp"

namespace orvelle {

inline constexpr std::size_t kDigestChecksInFlight = 4;
inline constexpr std::size_t kDownloadsInFlight = 12;
inline constexpr int kDownloadAttempts = 3;
inline constexpr std::chrono::milliseconds kRetryPause{600};  // times the attempt number
inline constexpr float kVerifyStart = 9.0f;
inline constexpr float kVerifyStep = 1.5f;
inline constexpr float kDownloadStart = 15.0f;
inline constexpr float kDownloadEnd = 90.0f;

inline constexpr std::string_view kDownloadFailed = "Un téléchargement a échoué. Vérifiez votre connexion et réessayez.";
inline constexpr std::string_view kRuntimeLinkFailed = "Java n'a pas pu être installé.";

// Whether the file on disk can be kept; every doubt means it is downloaded.
bool check_file(const DownloadItem& item);

// Per group, in order: its label and the items to download (those of another size or
// absent, then those of another digest as their reads end).
std::vector<DownloadGroup> verify_groups(const std::vector<DownloadGroup>& groups, ProgressReporter& reporter);

// Downloads every listed item, group after group, with clients made like `client`
// (one per transfer in flight, each keeping its connection alive). The first file that
// fails for good ends the pass at once: the transfers still running are aborted within
// about a second, not awaited, and their partial files removed.
Status download_groups(const std::vector<DownloadGroup>& groups, const HttpClient& client, ProgressReporter& reporter);

// Folders and links of the runtime. A link must lead, on disk, beneath the runtime folder and
// not to its own folder or one above it, both when it is made and once all are made (a link
// found leading out then is removed); nothing is made beneath a link found on disk.
Status materialize_runtime_tree(const std::filesystem::path& runtime, const RuntimeManifest& manifest);

// Refuses runtime files whose folder on disk is a link: a download never writes through one.
Status refuse_runtime_files_through_links(const std::filesystem::path& runtime, const std::vector<DownloadItem>& items);

}  // namespace orvelle
