/*
 * Gives the rest of the program its service addresses, public keys and test overrides. Most
 * getters go through pick, which asks test_value first and falls back to the generated constant.
 * With ORVELLE_TEST_HOOKS undefined, test_value has an empty body but for its last return, so the
 * generated constants hold. Nothing is cached: each getter looks its value up again at every call.
 */
#include "core/build_settings.hpp"

#include <cstdlib>

#include "build_settings.generated.hpp"

namespace orvelle::settings_of_build {

#ifdef ORVELLE_TEST_HOOKS
// Looked for by packaging/release, which refuses to package a build that carries it; kept
// whatever the linker drops.
[[gnu::used, gnu::retain]] extern const char kTestHooksMark[] = "orvelle:built-with-test-hooks";
#endif

namespace {

#ifdef ORVELLE_TEST_HOOKS
// A static inside the function is built at first use, so it does not depend on the order in which
// other globals start. std::less<> lets find take a string_view without building a string.
std::map<std::string, std::string, std::less<>>& values_from_file() {
  static std::map<std::string, std::string, std::less<>> values;
  return values;
}
#endif

// An override set to an empty text does not blank the setting, because test_value reports it as
// absent and the built value is used.
std::string pick(const char* test_variable, const char* built) { return test_value(test_variable).value_or(built); }

}  // namespace

void set_test_values_from_file([[maybe_unused]] std::map<std::string, std::string, std::less<>> values) {
#ifdef ORVELLE_TEST_HOOKS
  // Replaces the whole map without a lock. A thread reading through test_value at that moment
  // would race with it, hence the call before any thread starts.
  values_from_file() = std::move(values);
#endif
}

std::optional<std::string> test_value([[maybe_unused]] std::string_view name) {
#ifdef ORVELLE_TEST_HOOKS
  // getenv needs a terminated string, which a string_view does not promise, hence the copy. An
  // empty variable falls through to the file: with "" in the environment and "a" in the file, the
  // answer is "a".
  if (const char* v = std::getenv(std::string(name).c_str()); v != nullptr && *v != '\0') return std::string(v);
  if (auto found = values_from_file().find(name); found != values_from_file().end() && !found->second.empty())
    return found->second;
#endif
  return std::nullopt;
}

std::string microsoft_url() { return pick("ORVELLE_TEST_MICROSOFT_URL", generated::kMicrosoftUrl); }
std::string xbox_user_url() { return pick("ORVELLE_TEST_XBOX_USER_URL", generated::kXboxUserUrl); }
std::string xsts_url() { return pick("ORVELLE_TEST_XSTS_URL", generated::kXstsUrl); }
std::string minecraft_services_url() {
  return pick("ORVELLE_TEST_MINECRAFT_SERVICES_URL", generated::kMinecraftServicesUrl);
}
std::string site_url() { return pick("ORVELLE_TEST_SITE_URL", generated::kSiteUrl); }
std::string xbox_relying_party() { return generated::kXboxRelyingParty; }
std::string minecraft_relying_party() { return generated::kMinecraftRelyingParty; }
std::string xbox_site_domain() { return generated::kXboxSiteDomain; }
std::string mojang_manifest_url() { return pick("ORVELLE_TEST_MOJANG_MANIFEST_URL", generated::kMojangManifestUrl); }
std::string mojang_meta_url() { return pick("ORVELLE_TEST_MOJANG_META_URL", generated::kMojangMetaUrl); }
std::string assets_url() { return pick("ORVELLE_TEST_ASSETS_URL", generated::kAssetsUrl); }
std::string fabric_meta_url() { return pick("ORVELLE_TEST_FABRIC_META_URL", generated::kFabricMetaUrl); }
std::string modrinth_api_url() { return pick("ORVELLE_TEST_MODRINTH_API_URL", generated::kModrinthApiUrl); }
std::string modrinth_site_url() { return pick("ORVELLE_TEST_MODRINTH_SITE_URL", generated::kModrinthSiteUrl); }
std::string modrinth_file_host() { return pick("ORVELLE_TEST_MODRINTH_FILE_HOST", generated::kModrinthFileHost); }
std::string avatar_url() { return pick("ORVELLE_TEST_AVATAR_URL", generated::kAvatarUrl); }
std::string panel_url() { return pick("ORVELLE_TEST_PANEL_URL", generated::kPanelUrl); }
std::string modpack_public_key() { return pick("ORVELLE_TEST_MODPACK_PUBLIC_KEY", generated::kModpackPublicKey); }
std::string update_public_key() { return pick("ORVELLE_TEST_UPDATE_PUBLIC_KEY", generated::kUpdatePublicKey); }

std::optional<std::string> test_ca_file() { return test_value("ORVELLE_TEST_CA_FILE"); }

std::optional<long long> test_timer(const char* variable) {
  if (auto v = test_value(variable)) {
    char* end = nullptr;
    long long n = std::strtoll(v->c_str(), &end, 10);
    // The whole text must be a number: "250" gives 250 and "0" is accepted, while "250ms" stops at
    // the "m" and "-1" is negative, so both count as no override.
    if (end != v->c_str() && *end == '\0' && n >= 0) return n;
  }
  return std::nullopt;
}

}  // namespace orvelle::settings_of_build
