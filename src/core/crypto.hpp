// Digests, Ed25519 and randomness on OpenSSL.
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvelle {

enum class DigestKind { sha1, sha256, sha512 };

// Streaming digest: update with chunks, finish once (raw bytes).
class Digest {
 public:
  explicit Digest(DigestKind kind);
  ~Digest();
  Digest(Digest&&) noexcept;
  Digest& operator=(Digest&&) noexcept;
  void update(std::string_view bytes);
  std::string finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::string sha1(std::string_view bytes);    // raw 20 bytes
std::string sha256(std::string_view bytes);  // raw 32 bytes
std::string sha512(std::string_view bytes);  // raw 64 bytes

// Cryptographically secure random bytes.
std::string random_bytes(std::size_t count);

struct Ed25519KeyPair {
  std::string private_key;  // raw 32-byte seed
  std::string public_key;   // raw 32 bytes
};
Ed25519KeyPair ed25519_generate();
std::optional<std::string> ed25519_public_from_private(std::string_view private_seed);
std::optional<std::string> ed25519_sign(std::string_view private_seed, std::string_view message);  // 64 bytes
bool ed25519_verify(std::string_view public_key, std::string_view message, std::string_view signature);

// PKCS#8 DER of an Ed25519 private key, and back (for key files).
std::optional<std::string> ed25519_private_to_pkcs8(std::string_view private_seed);
std::optional<std::string> ed25519_private_from_pkcs8(std::string_view der);

}  // namespace orvelle
