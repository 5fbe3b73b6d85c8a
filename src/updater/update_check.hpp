// The update check against the community API's launcher endpoint, the download of the
// signed archive, and whether the running AppDir can be replaced where it is.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_context.hpp"
#include "core/command_error.hpp"

namespace orvelle {

inline constexpr std::string_view kUpdateTarget = "linux";
inline constexpr std::string_view kUpdateArch = "x86_64";
inline constexpr std::string_view kCheckFailedMessage = "Impossible de chercher une mise à jour.";

enum class LocationRefusal { ReadOnlyVolume };
std::string_view location_refusal_text(LocationRefusal refusal);

// "{api}/launcher/update/{{target}}/{{arch}}/{{current_version}}", braces kept.
std::string update_endpoint_template(std::string_view api_base);
// The template filled in for one request; an error when it is not a valid address.
std::expected<std::string, std::string> update_endpoint(std::string_view endpoint_template,
                                                        std::string_view current_version);

// The service's answer: an update newer than the running version, none, or why it is unusable.
std::expected<std::optional<UpdateRecord>, std::string> parse_update_answer(std::string_view body,
                                                                            std::string_view current_version);

// The update or none; the error is the service's.
std::expected<std::optional<UpdateRecord>, std::string> fetch_update(std::string_view endpoint_template,
                                                                     std::string_view current_version);

// The archive's bytes, each chunk counted through `progress(downloaded, total)`.
using DownloadProgress = std::function<void(std::uint64_t downloaded, std::optional<std::uint64_t> total)>;
std::expected<std::string, std::string> download_update(const UpdateRecord& record, const DownloadProgress& progress);

Result<Json> check_launcher_update(AppContext& context);

// X.AppDir for X.AppDir/usr/bin/<exe>; none for any other layout.
std::optional<std::filesystem::path> app_bundle_path(const std::filesystem::path& executable);

struct Installable {
  bool writable;
};
std::expected<Installable, LocationRefusal> check_installable(const std::filesystem::path& bundle);
// Why the launcher cannot be replaced where it runs, or none: a read-only volume, or a place
// only root could replace it whose folders above another account can change.
std::optional<std::string> check_app_location(const std::optional<std::filesystem::path>& executable);

}  // namespace orvelle
