// Addresses and keys fixed at build time. A test-hooks build lets tests replace each
// of them through its ORVELLE_TEST_* variable; a release build reads no such variable.
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orvelle::settings_of_build {

std::string microsoft_url();
std::string xbox_user_url();
std::string xsts_url();
std::string minecraft_services_url();
std::string site_url();
// Constants that go with the sign-in services; the fake services accept them as they are.
std::string xbox_relying_party();
std::string minecraft_relying_party();
std::string xbox_site_domain();
std::string mojang_manifest_url();
std::string mojang_meta_url();
std::string assets_url();
std::string fabric_meta_url();
std::string modrinth_api_url();
std::string modrinth_site_url();
std::string modrinth_file_host();
std::string avatar_url();
std::string panel_url();
std::string modpack_public_key();
std::string update_public_key();

// The extra CA file a test-hooks build trusts besides the system store; none in a release build.
std::optional<std::string> test_ca_file();

// ORVELLE_TEST_* values of the player's .env, looked at after the environment. Set once at
// start, before any thread; a release build keeps none.
void set_test_values_from_file(std::map<std::string, std::string, std::less<>> values);
// A test-hooks variable, not empty: the environment's, else the .env's; none in a release build.
std::optional<std::string> test_value(std::string_view name);

// A test-hooks override of a numeric timer (seconds or milliseconds, as the caller names it).
std::optional<long long> test_timer(const char* variable);

}  // namespace orvelle::settings_of_build
