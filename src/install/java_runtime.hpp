// The Java runtime the version asks for: which catalogue entry, where it lives under the
// game folder, and where its java program is.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_error.hpp"
#include "install/host_profile.hpp"
#include "install/mojang_formats.hpp"

namespace orvelle {

inline constexpr std::string_view kJavaUnavailable = "Java n'est pas disponible pour ce système.";
inline constexpr std::string_view kJavaBroken = "Java n'a pas pu être installé correctement.";

// {game}/runtime/{component}, the component checked as a path.
Result<std::filesystem::path> runtime_dir(const std::filesystem::path& game, std::string_view component);

// The address of the runtime manifest for the host's platform and the component.
Result<std::string> select_runtime(const RuntimeCatalogue& catalogue, const std::string& component,
                                   const HostProfile& host = this_host());

// The first candidate that is a regular file (links followed).
std::optional<std::filesystem::path> java_executable(const std::filesystem::path& runtime);
Result<std::filesystem::path> require_java_executable(std::optional<std::filesystem::path> found,
                                                      const std::filesystem::path& runtime);

}  // namespace orvelle
