// Digests, Ed25519 and randomness on OpenSSL.
#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvelle {

enum class DigestKind { sha1, sha256, sha512 };

// Streaming digest: update with chunks, then finish (raw bytes). finish starts the digest
// over, so one object can hash several files in turn.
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

// Cryptographically secure random bytes. The process stops if the generator fails:
// weak bytes are never returned.
std::string random_bytes(std::size_t count);

inline constexpr std::size_t kEd25519SeedSize = 32;
inline constexpr std::size_t kEd25519PublicKeySize = 32;
inline constexpr std::size_t kEd25519SignatureSize = 64;

// Ed25519 (RFC 8032, pure: no context, no pre-hash). Keys and signatures of the wrong size
// give nullopt or false.
struct Ed25519KeyPair {
  std::string private_key;  // raw 32-byte seed
  std::string public_key;   // raw 32 bytes
};
Ed25519KeyPair ed25519_generate();
std::optional<std::string> ed25519_public_from_private(std::string_view private_seed);
std::optional<std::string> ed25519_sign(std::string_view private_seed, std::string_view message);  // 64 bytes
// False as well for a key that is not the canonical encoding of a curve point.
bool ed25519_verify(std::string_view public_key, std::string_view message, std::string_view signature);
// Whether 32 bytes decode to a curve point as RFC 8032 decodes them (y below the field
// prime, the point on the curve, no negative zero x).
bool ed25519_public_key_is_valid(std::string_view public_key);

// PKCS#8 DER of an Ed25519 private key (the 48-byte RFC 8410 form without the public
// key), and back (for key files).
std::optional<std::string> ed25519_private_to_pkcs8(std::string_view private_seed);
std::optional<std::string> ed25519_private_from_pkcs8(std::string_view der);

}  // namespace orvelle
