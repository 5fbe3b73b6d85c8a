/*
 * Keeps an Ed25519 identity for this device and obtains a certificate for it from the API. The
 * stored key and its JSON file are accepted only when the public key derived from one equals that
 * recorded in the other; otherwise a new pair is made and stored. device_step() then registers the
 * public key and asks for the certificate, both with the caller's access token. A failure does not
 * stop the caller: the result simply comes back without an identity or without a certificate.
 */
#include "game/device.hpp"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/http_client.hpp"
#include "core/json_record.hpp"
#include "core/launcher_log.hpp"
#include "core/settings.hpp"
#include "core/text.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_read.hpp"

namespace orvelle {
namespace {

constexpr std::string_view kNameSuffix = " (Linux)";
constexpr std::string_view kUnnamedDevice = "Appareil";
constexpr std::string_view kUnreachableLine = "[device] API injoignable pour l'enregistrement de l'appareil : ";
constexpr std::string_view kRefusedLine = "[device] enregistrement refusé par l'API (";
constexpr std::size_t kKeyIdBytes = 8;
constexpr unsigned kKeyFileMode = 0600;
constexpr std::size_t kMaxKeyFileBytes = 4096;  // the key is 48 bytes; anything far larger is no key
constexpr std::string_view kKeyNarrowedLine = "Clé de l'appareil au mode trop large ({:04o}) : mode ramené à {:04o}.";
constexpr std::string_view kKeyNotNarrowedLine =
    "Clé de l'appareil au mode trop large ({:04o}) et impossible à restreindre ({}) : une nouvelle clé la remplace.";

// clear() alone would leave the bytes in the buffer, and an ordinary fill may be optimized away.
// The wipe must come first, while size() still covers the secret.
void wipe(std::string& secret) {
  if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

// Eight random bytes written in hex make 16 characters; upper-case digits are refused.
bool is_key_id(std::string_view text) {
  if (text.size() != kKeyIdBytes * 2) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::optional<DeviceIdentity> create_identity(const std::filesystem::path& config_dir) {
  Ed25519KeyPair pair = ed25519_generate();
  DeviceIdentity identity{hex_encode(random_bytes(kKeyIdBytes)), base64_encode(pair.public_key),
                          config_dir / kDeviceKeyFile};
  std::error_code error;
  std::filesystem::create_directories(config_dir, error);
  if (error) {
    wipe(pair.private_key);
    fail_with_io_detail(kConfigDirMissing, error);
    return std::nullopt;
  }
  auto der = ed25519_private_to_pkcs8(pair.private_key);
  // Wiped before the encoding is checked, so the raw key is cleared on both paths.
  wipe(pair.private_key);
  if (!der) {
    fail_with_detail(kDeviceKeyWriteFailed, "clé de l'appareil non encodable");
    return std::nullopt;
  }
  // The key file first: a pair cut between the two writes no longer agrees, and is made again.
  error = replace_file_atomically(identity.key_file, *der, kKeyFileMode);
  // The encoded key is likewise cleared whether or not the write succeeded.
  wipe(*der);
  if (!error) {
    // Sets the mode to exactly 0600. If that fails, the JSON file is not written and no identity
    // is returned.
    std::filesystem::permissions(identity.key_file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, error);
  }
  // Written only after the key file is in place with its mode set; an error from any of the three
  // steps reaches the single check below.
  if (!error) error = replace_file_atomically(config_dir / kDeviceJsonFile, device_meta_text(identity));
  if (error) {
    fail_with_io_detail(kDeviceKeyWriteFailed, error);
    return std::nullopt;
  }
  return identity;
}

// The stored key, made readable by its owner alone before it is used: a key copied back with a
// looser mode must not stay readable by others. None when it cannot be read or narrowed (a
// link is not the launcher's key: a new one replaces it).
std::optional<std::string> read_device_key(const std::filesystem::path& key_file) {
  auto fd = open_regular_file(key_file, false);
  if (!fd) return std::nullopt;
  std::optional<std::string> key;
  struct stat status {};
  if (::fstat(*fd, &status) == 0) {
    // The mask takes in the setuid, setgid and sticky bits, so these count as too wide as well.
    unsigned mode = status.st_mode & 07777;
    // 0400 passes as it is, while 0644 leaves 0044 outside the allowed bits and must be narrowed.
    bool narrowed = (mode & ~kKeyFileMode) == 0;
    if (!narrowed) {
      // The mask only takes bits away: 0644 becomes 0600, but 0440 becomes 0400. Working on the
      // open descriptor changes the very file that is then read, even if the path is replaced
      // meanwhile.
      narrowed = ::fchmod(*fd, mode & kKeyFileMode) == 0;
      if (narrowed) log_line(fmt::format(fmt::runtime(kKeyNarrowedLine), mode, mode & kKeyFileMode));
      else log_line(fmt::format(fmt::runtime(kKeyNotNarrowedLine), mode, errno_text()));
    }
    // A key that could not be narrowed is left unread, which makes the caller create a new one.
    if (narrowed) {
      if (auto bytes = read_fd_prefix(*fd, kMaxKeyFileBytes)) key = std::move(*bytes);
    }
  }
  ::close(*fd);
  return key;
}

}  // namespace

// Holds the public half only. decode_device_files() requires these same two keys, so a renamed one
// would make stored identities unreadable and have them replaced.
std::string device_meta_text(const DeviceIdentity& identity) {
  Json meta = Json::object();
  meta["key_id"] = identity.key_id;
  meta["public_key"] = identity.public_key;
  return write_json_pretty(meta);
}

std::optional<DeviceIdentity> decode_device_files(std::string_view meta_text, std::string_view key_der,
                                                  const std::filesystem::path& key_file) {
  auto meta = parse_json_strict(meta_text);
  if (!meta || !meta->is_object()) return std::nullopt;
  auto key_id = required<std::string>(*meta, "key_id");
  auto public_key = required<std::string>(*meta, "public_key");
  if (!key_id || !public_key || !is_key_id(*key_id)) return std::nullopt;
  auto seed = ed25519_private_from_pkcs8(key_der);
  if (!seed) return std::nullopt;
  auto derived = ed25519_public_from_private(*seed);
  wipe(*seed);
  // The JSON file's public key must match the one derived from the private key; this catches a
  // pair whose files come from different identities.
  if (!derived || base64_encode(*derived) != *public_key) return std::nullopt;
  return DeviceIdentity{std::move(*key_id), std::move(*public_key), key_file};
}

std::optional<DeviceIdentity> load_or_create_device_identity(const AppFolders& folders) {
  if (!folders.config_dir) {
    fail_with_shell_detail(kConfigDirMissing, folders.config_dir.error());
    return std::nullopt;
  }
  const auto& dir = *folders.config_dir;
  auto key_der = read_device_key(dir / kDeviceKeyFile);
  auto meta_text = read_whole_file(dir / kDeviceJsonFile);
  // Either file missing, or the two disagreeing, leads to a new identity with a new key id, which
  // overwrites both files.
  if (key_der && meta_text) {
    auto stored = decode_device_files(*meta_text, *key_der, dir / kDeviceKeyFile);
    wipe(*key_der);
    if (stored) return stored;
  }
  return create_identity(dir);
}

// The first variable that is set and valid UTF-8 wins; an invalid one is passed over for the next.
// USER=player gives "player (Linux)", and with none usable the name is "Appareil (Linux)".
std::string device_name() {
  std::string name(kUnnamedDevice);
  for (const char* variable : {"COMPUTERNAME", "USER", "USERNAME"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && is_valid_utf8(value)) {
      name = value;
      break;
    }
  }
  return name + std::string(kNameSuffix);
}

DeviceCertificate device_step(AppContext& ctx, const std::string& access_token) {
  DeviceCertificate result;
  result.identity = load_or_create_device_identity(ctx.folders);
  if (!result.identity) return result;
  const auto& identity = *result.identity;
  const std::pair<std::string, std::string> bearer{"Authorization", "Bearer " + access_token};

  Json body = Json::object();
  body["keyId"] = identity.key_id;
  body["name"] = device_name();
  body["publicKey"] = identity.public_key;
  HttpClient client = build_http_client();
  auto registered = client.send(HttpRequest{"POST", ctx.config.api_base_url + "/devices",
                                            {bearer, {"Content-Type", "application/json"}},
                                            write_json_compact(body)});
  // A failed or refused registration is only reported on stderr; the certificate is requested all
  // the same.
  if (!registered) {
    write_stderr_line(std::string(kUnreachableLine) + registered.error());
  } else if (registered->status < 200 || registered->status > 299) {
    write_stderr_line(std::string(kRefusedLine) + std::to_string(registered->status) + " " +
                      std::string(reason_phrase(registered->status)) + ")");
  }

  auto answer = client.send(HttpRequest{
      "POST", ctx.config.api_base_url + "/devices/" + percent_encode_segment(identity.key_id) + "/cert", {bearer},
      std::nullopt});
  // From here on each early return still carries the identity, only without a certificate.
  if (!answer || answer->status >= 400) return result;
  auto cert = parse_json_strict(answer->body);
  if (!cert || !cert->is_object()) return result;
  auto text = required<std::string>(*cert, "cert");
  auto expiry = required<std::int64_t>(*cert, "exp");
  // The expiry is required but not kept: an answer without an integer "exp" is treated as holding
  // no certificate.
  if (text && expiry) result.cert = std::move(*text);
  return result;
}

}  // namespace orvelle
