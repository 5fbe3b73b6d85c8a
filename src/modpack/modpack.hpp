// The community's signed modpack: its records, the envelope check, the entry checks and
// the fetch with its per-channel cache in the game directory.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_error.hpp"
#include "core/json.hpp"

namespace orvelle {

inline constexpr std::string_view kModpackNotPublished =
    "Le jeu n'est pas encore disponible : aucun modpack n'a été publié.";
inline constexpr std::string_view kModpackUnreachable =
    "Impossible de joindre le serveur Orvelle. Vérifiez votre connexion.";
inline constexpr std::string_view kModpackUnexpectedAnswer = "Réponse du serveur inattendue.";
inline constexpr std::string_view kModpackNoKey = "Ce launcher ne sait pas vérifier le modpack.";
inline constexpr std::string_view kModpackUnsigned = "Le modpack reçu n'est pas signé.";
inline constexpr std::string_view kModpackBadKey = "La clé de vérification du launcher est invalide.";
inline constexpr std::string_view kModpackUnreadableSignature = "La signature du modpack est illisible.";
inline constexpr std::string_view kModpackBadSignature = "La signature du modpack est invalide.";
inline constexpr std::string_view kModpackUnreadable = "Le modpack reçu est illisible.";
inline constexpr std::string_view kModpackInvalid = "Le modpack reçu du serveur est invalide.";
inline constexpr std::string_view kModpackRefusalSuffix = "Installation refusée par sécurité.";

struct ModFile {
  std::string id;
  std::string name;
  std::string version;
  std::string file;    // the jar's name in instance/mods
  std::string sha256;  // hexadecimal, also the last segment of its download address
  std::uint64_t size = 0;

  bool operator==(const ModFile&) const = default;
};

struct ConfigFile {
  std::string path;  // relative to instance/config, "/"-separated
  std::string content;
  bool force = false;  // overwrite an existing file

  bool operator==(const ConfigFile&) const = default;
};

struct Modpack {
  std::uint32_t revision = 0;
  std::optional<std::string> version;
  std::string publishedAt;
  std::string minecraftVersion;
  std::string fabricLoaderVersion;
  std::vector<ModFile> mods;
  std::vector<ConfigFile> configs;

  bool operator==(const Modpack&) const = default;
};

// The body of the API answer and the content of a cache file.
struct Envelope {
  std::string payload;                   // the Modpack document as a JSON text
  std::optional<std::string> signature;  // standard Base64 of the Ed25519 signature
};

// Strict readers (duplicate keys, out-of-range numbers and trailing text refused); the
// error is the JSON reader's text.
std::expected<Envelope, std::string> parse_envelope(std::string_view text);
std::expected<Modpack, std::string> parse_modpack(std::string_view payload);
// The records as JSON objects with their members in declared order (for the staff side,
// which signs exactly these bytes).
Json modpack_json(const Modpack& modpack);
Json envelope_json(const Envelope& envelope);

// The error "{message} Installation refusée par sécurité.", the detail written through the
// failure helper.
CommandError refuse_modpack(std::string_view message, std::string_view detail);

// The envelope check with the key built into this program (the test-hooks build takes it
// from ORVELLE_TEST_MODPACK_PUBLIC_KEY), then the document decoding.
Result<Modpack> verify_modpack_envelope(std::string_view text);
// The same with a given verification key (standard Base64 of the 32-byte public key).
Result<Modpack> verify_modpack_envelope_with_key(std::string_view text, std::string_view public_key_base64);

// 1 to 64 bytes of ASCII letters, digits or the `allowed` characters.
bool is_safe_name(std::string_view text, std::string_view allowed);

// The checks of every entry before anything is installed from the modpack.
Status check_modpack_entries(const Modpack& modpack);

// cache/modpack.json or cache/modpack-beta.json in the game directory.
std::filesystem::path modpack_cache_path(const std::filesystem::path& game_dir, bool beta);

// 400 to 599: answers decided by their status alone, so an error page that stalls or trickles
// holds nobody (redirects and interim answers are not among them). For HttpRequest::unread_statuses.
std::vector<long> refusal_statuses();

// GET {api_base}/modpack (with channel=beta for the beta channel), verified and checked;
// falls back to the channel's cached copy when the service cannot be reached (never on 404).
// Blocks the calling task.
Result<Modpack> fetch_modpack(std::string_view api_base, std::string_view access_token,
                              const std::filesystem::path& game_dir, bool beta);

}  // namespace orvelle
