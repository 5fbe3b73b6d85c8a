// The application's fixed description: identity, window `main`, where the page comes from,
// the deep-link scheme.
#pragma once
#include <string_view>

#include "build_settings.generated.hpp"
#include "platform/folders.hpp"

namespace orvelle::shell {

inline constexpr std::string_view kProductName = "Orvelle";
inline constexpr std::string_view kVersion = generated::kVersion;
inline constexpr std::string_view kIdentifier = kAppIdentifier;
inline constexpr std::string_view kPackageName = "orvelleportal";
inline constexpr std::string_view kPackageDescription =
    "Orvelle Vivero — launcher desktop (preuve d'authentification Microsoft/Minecraft)";

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr int kWindowWidth = 1100;
inline constexpr int kWindowHeight = 700;
inline constexpr int kWindowMinWidth = 900;
inline constexpr int kWindowMinHeight = 560;

inline constexpr std::string_view kDeepLinkScheme = "orvelle";

// The embedded interface is served from its own scheme; a development build loads it from
// the Vite server instead.
inline constexpr std::string_view kAppScheme = "ov";
#ifdef ORVELLE_DEV_SERVER
inline constexpr std::string_view kPageOrigin = "http://localhost:1420";
#else
inline constexpr std::string_view kPageOrigin = "ov://localhost";
#endif

}  // namespace orvelle::shell
