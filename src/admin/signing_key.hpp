// The modpack signing key: one Ed25519 seed in the desktop's secret store, read afresh for
// every use and wiped from memory after it.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/command_error.hpp"
#include "core/command_table.hpp"
#include "core/json.hpp"
#include "platform/secret_store.hpp"

namespace orvelle {

inline constexpr std::string_view kSigningKeyAccount = "manifest-signing-key";
inline constexpr std::string_view kKeychainUnavailable = "Trousseau du système inaccessible.";
inline constexpr std::string_view kSigningKeyExists = "Une clé de signature existe déjà.";
inline constexpr std::string_view kSigningKeyNotSaved = "Impossible d'enregistrer la clé de signature.";

// A secret seed whose bytes are overwritten with zeros when it goes.
class SigningKey {
 public:
  SigningKey(std::string seed, std::string public_key) : seed_(std::move(seed)), public_key_(std::move(public_key)) {}
  ~SigningKey();
  SigningKey(SigningKey&& other) noexcept;
  SigningKey& operator=(SigningKey&&) = delete;
  SigningKey(const SigningKey&) = delete;

  std::string_view seed() const { return seed_; }
  const std::string& public_key() const { return public_key_; }  // raw 32 bytes

 private:
  std::string seed_;
  std::string public_key_;
};

// The stored key, or nothing: no store, no item, an unreadable item, or a text that is not
// the canonical Base64 of 32 bytes. A store that cannot be reached is logged.
std::optional<SigningKey> load_signing_key(SecretStore* store);

// Standard Base64 of the Ed25519 signature of the payload's bytes; nothing without a key.
std::optional<std::string> sign_manifest_payload(SecretStore* store, std::string_view payload);

// {"publicKey": Base64 or null}
Json admin_signing_status(SecretStore* store);
Result<Json> admin_signing_generate(SecretStore* store);

void register_signing_key_commands(CommandTable& table);

}  // namespace orvelle
