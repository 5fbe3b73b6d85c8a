// Minisign signatures checked in process: Ed25519 over the data (legacy "Ed") or over its
// BLAKE2b-512 digest (prehashed "ED"), and the global signature over the trusted comment.
#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace orvelle {

struct MinisignPublicKey {
  std::string key_id;  // 8 bytes
  std::string key;     // 32 bytes
};

struct MinisignSignature {
  bool prehashed = false;
  std::string key_id;     // 8 bytes
  std::string signature;  // 64 bytes
  std::string trusted_comment;
  std::string global_signature;  // 64 bytes
};

// The key file's text, its Base64 (as the build setting holds it), or its key line alone.
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text);
// The .minisig file's text, or its Base64 (as the update service sends it).
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text);
// The trusted comment when the signature holds for the data, else why not.
std::expected<std::string, std::string> minisign_verify(const MinisignPublicKey& key,
                                                        const MinisignSignature& signature, std::string_view data);

// Parses both and verifies: the update archive's and the bundle manifest's check.
std::expected<std::string, std::string> minisign_verify_text(std::string_view public_key,
                                                             std::string_view signature, std::string_view data);

}  // namespace orvelle
