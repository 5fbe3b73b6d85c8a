/*
 * Creates, reads and uses the one Ed25519 key kept in the secret store. Signing and status both go
 * through load_signing_key, which looks the text up, decodes it and derives the public key on
 * every call, so a key just generated serves the next signature with no cache to refresh.
 * Generation looks at the store first and writes only when no usable or unreadable key is there.
 */
#include "admin/signing_key.hpp"

#include <string.h>

#include "admin/staff_frame.hpp"
#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "platform/folders.hpp"

namespace orvelle {
namespace {

// An optimiser may drop a plain memset on a buffer that is about to die; explicit_bzero is kept.
// The length does not change, only the contents.
void wipe(std::string& bytes) { explicit_bzero(bytes.data(), bytes.size()); }

CommandError keychain_unavailable(std::string why) {
  return fail_with_string_detail(kKeychainUnavailable, "trousseau : " + std::move(why));
}

// What the store holds under the key's name: its text, nothing, or the store's failure.
std::expected<std::optional<std::string>, std::string> read_entry(SecretStore* store) {
  if (store == nullptr) return std::unexpected(std::string("aucun trousseau disponible"));
  return store->lookup(kAppIdentifier, kSigningKeyAccount);
}

// Takes the text by reference so that the caller's own copy is wiped, whether or not it turns out
// to be a key.
std::optional<SigningKey> key_of(std::string& text) {
  auto seed = base64_decode(text);
  wipe(text);
  if (!seed) return std::nullopt;
  if (seed->size() != kEd25519SeedSize) {
    wipe(*seed);
    return std::nullopt;
  }
  // Only the seed is stored; deriving the public half here means the two cannot disagree.
  auto public_key = ed25519_public_from_private(*seed);
  if (!public_key) {
    wipe(*seed);
    return std::nullopt;
  }
  return SigningKey(std::move(*seed), std::move(*public_key));
}

// An item that exists but whose secret cannot be read (a locked or failing keyring) must
// never be overwritten: it may be the only copy of the community's key.
Status refuse_unreadable_item(SecretStore* store, const std::expected<std::optional<std::string>, std::string>& read) {
  if (!read) return std::unexpected(keychain_unavailable(read.error()));
  if (*read) return {};  // readable, even if not a usable key: that one is replaced
  // An empty lookup can mean no item or one that would not open, so the store is asked separately
  // whether the item exists.
  auto exists = store->contains(kAppIdentifier, kSigningKeyAccount);
  if (!exists) return std::unexpected(keychain_unavailable(exists.error()));
  if (*exists) return std::unexpected(keychain_unavailable("clé de signature présente mais illisible"));
  return {};
}

}  // namespace

// The public key is not secret and is left as it is.
SigningKey::~SigningKey() { wipe(seed_); }

SigningKey::SigningKey(SigningKey&& other) noexcept
    : seed_(std::move(other.seed_)), public_key_(std::move(other.public_key_)) {
  wipe(other.seed_);
}

std::optional<SigningKey> load_signing_key(SecretStore* store) {
  if (store == nullptr) {
    keychain_unavailable("aucun trousseau disponible");
    return std::nullopt;
  }
  auto read = store->lookup(kAppIdentifier, kSigningKeyAccount);
  // A failed lookup and an absent item look the same to callers here; generation has to tell them
  // apart and uses read_entry instead.
  if (!read || !*read) return std::nullopt;
  return key_of(**read);
}

std::optional<std::string> sign_manifest_payload(SecretStore* store, std::string_view payload) {
  auto key = load_signing_key(store);
  if (!key) return std::nullopt;
  auto signature = ed25519_sign(key->seed(), payload);
  if (!signature) return std::nullopt;
  // The raw signature is 64 bytes, which Base64 turns into 88 characters fit for JSON.
  return base64_encode(*signature);
}

Json admin_signing_status(SecretStore* store) {
  auto key = load_signing_key(store);
  if (!key) return Json{{"publicKey", nullptr}};
  return Json{{"publicKey", base64_encode(key->public_key())}};
}

Result<Json> admin_signing_generate(SecretStore* store) {
  if (store == nullptr) return std::unexpected(keychain_unavailable("aucun trousseau disponible"));
  auto read = read_entry(store);
  if (read && *read) {
    std::string text = **read;
    // Wiping zeroes the characters but leaves the optional filled, so refuse_unreadable_item below
    // still sees an item that was readable and lets an unusable one be replaced.
    wipe(**read);
    if (key_of(text)) return std::unexpected(fail_with_detail(kSigningKeyExists, "clé déjà présente"));
  }
  if (auto refused = refuse_unreadable_item(store, read); !refused) return std::unexpected(refused.error());

  auto pair = ed25519_generate();
  std::string text = base64_encode(pair.private_key);
  wipe(pair.private_key);
  auto stored = store->store(kAppIdentifier, kSigningKeyAccount, text);
  // Wiped before the outcome is tested, so a failed save leaves no encoded seed behind either. The
  // public key is returned only once the seed is stored.
  wipe(text);
  if (!stored) return std::unexpected(fail_with_string_detail(kSigningKeyNotSaved, "trousseau : " + stored.error()));
  return Json{{"publicKey", base64_encode(pair.public_key)}};
}

void register_signing_key_commands(CommandTable& table) {
  table["admin_signing_status"] = {CommandMode::sync, [](AppContext& ctx, const Json&) -> Answer {
                                     return admin_signing_status(ctx.secrets);
                                   }};
  table["admin_signing_generate"] = {CommandMode::sync, [](AppContext& ctx, const Json&) -> Answer {
                                       return answer_of(admin_signing_generate(ctx.secrets));
                                     }};
}

}  // namespace orvelle
