// The device key: an Ed25519 pair made once per installation (device.json and device.pk8
// in the configuration folder), registered with the community API at each launch, which
// then issues a certificate the game hands to the community's servers.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_context.hpp"

namespace orvelle {

inline constexpr std::string_view kDeviceJsonFile = "device.json";
inline constexpr std::string_view kDeviceKeyFile = "device.pk8";
inline constexpr std::string_view kDeviceKeyWriteFailed = "Impossible d'écrire la clé de l'appareil.";

struct DeviceIdentity {
  std::string key_id;      // 16 lower-case hex digits
  std::string public_key;  // Base64 of the 32-byte public key
  std::filesystem::path key_file;
};

// The stored identity when device.json and device.pk8 agree; otherwise a new pair replaces
// both. None when the folder is unknown or the files cannot be written (logged).
std::optional<DeviceIdentity> load_or_create_device_identity(const AppFolders& folders);

// device.json's text: {"key_id", "public_key"}, two-space indentation, no final line feed.
std::string device_meta_text(const DeviceIdentity& identity);
// device.json and device.pk8 as read: the identity when both decode and the key file's
// public key is the one recorded.
std::optional<DeviceIdentity> decode_device_files(std::string_view meta_text, std::string_view key_der,
                                                  const std::filesystem::path& key_file);

// The first of COMPUTERNAME, USER, USERNAME that is set, else "Appareil", then " (Linux)".
std::string device_name();

struct DeviceCertificate {
  std::optional<DeviceIdentity> identity;
  std::optional<std::string> cert;
};

// Identity, registration and certificate; never fails, problems only leave lines.
DeviceCertificate device_step(AppContext& ctx, const std::string& access_token);

}  // namespace orvelle
