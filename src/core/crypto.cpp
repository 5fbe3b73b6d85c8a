/*
 * Wraps OpenSSL for streaming digests, random bytes and Ed25519, passing keys, digests and
 * signatures as raw bytes in strings. Failures take two paths: a digest or random failure ends the
 * process through fatal, while the functions that take outside keys or signatures clear OpenSSL's
 * error queue and return nullopt or false. Functions given a private seed rebuild the OpenSSL key
 * through private_key_of on each call, so no key object outlives a call. ed25519_verify first puts
 * the public key through ed25519_public_key_is_valid, which works out the curve equation with big
 * numbers.
 */
#include "core/crypto.hpp"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "core/command_error.hpp"

namespace orvelle {
namespace {

template <auto Free>
struct Deleter {
  template <class T>
  void operator()(T* p) const noexcept {
    Free(p);
  }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;
using BnCtx = std::unique_ptr<BN_CTX, Deleter<BN_CTX_free>>;
using Pkcs8 = std::unique_ptr<PKCS8_PRIV_KEY_INFO, Deleter<PKCS8_PRIV_KEY_INFO_free>>;

// Failures that only a broken library or an exhausted machine can cause: going on would
// mean wrong digests or weak keys, so the process stops.
[[noreturn]] void fatal(std::string_view what) {
  char reason[256] = "no detail";
  if (unsigned long code = ERR_peek_last_error(); code != 0) ERR_error_string_n(code, reason, sizeof reason);
  write_stderr_line("[crypto] " + std::string(what) + ": " + reason);
  std::abort();
}

// A failed call leaves entries in the thread's OpenSSL error queue, where a later TLS
// operation on the same thread would find them; refusals must not leak there.
template <class T>
T refuse(T value) {
  ERR_clear_error();
  return value;
}

// An empty view may hold a null pointer. The static byte gives OpenSSL a real address instead, and
// the zero length passed with it means it is not read.
const unsigned char* bytes_of(std::string_view s) {
  static const unsigned char empty = 0;
  return s.empty() ? &empty : reinterpret_cast<const unsigned char*>(s.data());
}

// Fetched once: an implicit fetch on every initialisation is slow when hashing many files.
const EVP_MD* algorithm(DigestKind kind) {
  auto fetch = [](const char* name) {
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    if (md == nullptr) fatal(std::string("digest ") + name + " unavailable");
    return md;
  };
  // The statics are set up once, even with several threads calling, and are not freed, so the
  // pointers last as long as the process. All three are fetched on the first call: a library
  // without SHA-1 stops a SHA-256 caller too.
  static const EVP_MD* const sha1_md = fetch("SHA1");
  static const EVP_MD* const sha256_md = fetch("SHA256");
  static const EVP_MD* const sha512_md = fetch("SHA512");
  switch (kind) {
    case DigestKind::sha1: return sha1_md;
    case DigestKind::sha256: return sha256_md;
    case DigestKind::sha512: return sha512_md;
  }
  return sha256_md;
}

std::string one_shot(DigestKind kind, std::string_view bytes) {
  Digest digest(kind);
  digest.update(bytes);
  return digest.finish();
}

// Null for a seed that is not 32 bytes or that OpenSSL turns down. The error queue is already
// cleared here, so callers return nullopt directly, without refuse.
PKey private_key_of(std::string_view seed) {
  if (seed.size() != kEd25519SeedSize) return nullptr;
  PKey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytes_of(seed), seed.size()));
  if (!key) ERR_clear_error();
  return key;
}

}  // namespace

struct Digest::Impl {
  const EVP_MD* md;
  MdCtx ctx;

  void start() {
    if (EVP_DigestInit_ex2(ctx.get(), md, nullptr) != 1) fatal("digest initialisation failed");
  }
};

Digest::Digest(DigestKind kind) : impl_(std::make_unique<Impl>(Impl{algorithm(kind), MdCtx(EVP_MD_CTX_new())})) {
  if (impl_->ctx == nullptr) fatal("digest allocation failed");
  impl_->start();
}

Digest::~Digest() = default;
// Moving leaves the source without an Impl, so it must be assigned a new digest before update or
// finish is called on it.
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

void Digest::update(std::string_view bytes) {
  if (EVP_DigestUpdate(impl_->ctx.get(), bytes_of(bytes), bytes.size()) != 1) fatal("digest update failed");
}

std::string Digest::finish() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(impl_->ctx.get(), out, &size) != 1) fatal("digest finalisation failed");
  // A finalised context takes no more data until it is initialised again; this is what lets the
  // object hash the next input.
  impl_->start();
  return std::string(reinterpret_cast<const char*>(out), size);
}

std::string sha1(std::string_view bytes) { return one_shot(DigestKind::sha1, bytes); }
std::string sha256(std::string_view bytes) { return one_shot(DigestKind::sha256, bytes); }
std::string sha512(std::string_view bytes) { return one_shot(DigestKind::sha512, bytes); }

std::string random_bytes(std::size_t count) {
  std::string out(count, '\0');
  auto* p = reinterpret_cast<unsigned char*>(out.data());
  while (count > 0) {
    // RAND_bytes takes an int, so a large count is split: with a 32-bit int, 3,000,000,000 bytes
    // become calls for 2,147,483,647 and 852,516,353. A count of 0 makes no call.
    int chunk = count > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
    if (RAND_bytes(p, chunk) != 1) fatal("random generator failed");
    p += chunk;
    count -= static_cast<std::size_t>(chunk);
  }
  return out;
}

Ed25519KeyPair ed25519_generate() {
  std::string seed = random_bytes(kEd25519SeedSize);
  auto public_key = ed25519_public_from_private(seed);
  if (!public_key) fatal("Ed25519 key derivation failed");
  return {std::move(seed), std::move(*public_key)};
}

std::optional<std::string> ed25519_public_from_private(std::string_view private_seed) {
  PKey key = private_key_of(private_seed);
  if (!key) return std::nullopt;
  std::string out(kEd25519PublicKeySize, '\0');
  std::size_t size = out.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(out.data()), &size) != 1 ||
      size != kEd25519PublicKeySize)
    return refuse(std::optional<std::string>{});
  return out;
}

std::optional<std::string> ed25519_sign(std::string_view private_seed, std::string_view message) {
  PKey key = private_key_of(private_seed);
  if (!key) return std::nullopt;
  MdCtx ctx(EVP_MD_CTX_new());
  std::string signature(kEd25519SignatureSize, '\0');
  std::size_t size = signature.size();
  // Ed25519 hashes internally, so the digest argument stays null, and OpenSSL offers it through
  // the one-shot EVP_DigestSign rather than update and final calls.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size, bytes_of(message),
                     message.size()) != 1 ||
      size != kEd25519SignatureSize)
    return refuse(std::optional<std::string>{});
  return signature;
}

bool ed25519_verify(std::string_view public_key, std::string_view message, std::string_view signature) {
  if (signature.size() != kEd25519SignatureSize) return false;
  // The library accepts some encodings of the key that the standard decoding refuses.
  if (!ed25519_public_key_is_valid(public_key)) return false;
  PKey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes_of(public_key), public_key.size()));
  MdCtx ctx(EVP_MD_CTX_new());
  if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    return refuse(false);
  // A mismatch returns 0 and an error may return a negative value; comparing with 1 treats both as
  // not verified.
  bool ok = EVP_DigestVerify(ctx.get(), bytes_of(signature), signature.size(), bytes_of(message), message.size()) == 1;
  return ok ? true : refuse(false);
}

bool ed25519_public_key_is_valid(std::string_view public_key) {
  if (public_key.size() != kEd25519PublicKeySize) return false;
  unsigned char le[kEd25519PublicKeySize];
  std::copy_n(bytes_of(public_key), sizeof le, le);
  // The top bit of the last byte is the sign of x; the other 255 bits are y, lowest byte first.
  // The bit is cleared so that y can be read as a plain number.
  const bool x_negative = (le[31] & 0x80) != 0;
  le[31] &= 0x7F;

  BnCtx owner(BN_CTX_new());
  if (!owner) return refuse(false);
  BN_CTX* ctx = owner.get();
  // Declared after owner, so it is destroyed first: every return below ends the frame before the
  // context that owns the numbers is freed.
  struct Frame {
    BN_CTX* ctx;
    ~Frame() { BN_CTX_end(ctx); }
  } frame{ctx};
  BN_CTX_start(ctx);
  BIGNUM* p = BN_CTX_get(ctx);
  BIGNUM* y = BN_CTX_get(ctx);
  BIGNUM* d = BN_CTX_get(ctx);
  BIGNUM* y2 = BN_CTX_get(ctx);
  BIGNUM* u = BN_CTX_get(ctx);
  BIGNUM* v = BN_CTX_get(ctx);
  BIGNUM* x2 = BN_CTX_get(ctx);
  BIGNUM* t = BN_CTX_get(ctx);  // once one get fails, every later one does too
  if (t == nullptr) return refuse(false);

  // p = 2^255 - 19; y must be below it.
  if (BN_set_word(p, 0) != 1 || BN_set_bit(p, 255) != 1 || BN_sub_word(p, 19) != 1 ||
      BN_lebin2bn(le, sizeof le, y) == nullptr)
    return refuse(false);
  // A y of p or more would be a second spelling of y - p, so it is refused.
  if (BN_cmp(y, p) >= 0) return false;

  // x^2 = (y^2 - 1) / (d*y^2 + 1), with d = -121665 / 121666.
  const bool computed =
      BN_set_word(t, 121666) == 1 && BN_mod_inverse(d, t, p, ctx) != nullptr && BN_set_word(t, 121665) == 1 &&
      BN_mod_mul(d, d, t, p, ctx) == 1 && BN_mod_sub(d, p, d, p, ctx) == 1 && BN_mod_sqr(y2, y, p, ctx) == 1 &&
      BN_mod_sub(u, y2, BN_value_one(), p, ctx) == 1 && BN_mod_mul(v, d, y2, p, ctx) == 1 &&
      BN_mod_add(v, v, BN_value_one(), p, ctx) == 1 && BN_mod_inverse(v, v, p, ctx) != nullptr &&
      BN_mod_mul(x2, u, v, p, ctx) == 1;
  // No key lands here by arithmetic: the divisor d*y^2 + 1 cannot be 0, because -1 is a square
  // modulo p and d is not. A failure means the library could not do the work.
  if (!computed) return refuse(false);
  // With y = 1 the numerator is 0 and so is x^2: bytes 01 00 ... 00 pass, and the same bytes with
  // the sign bit set fail.
  if (BN_is_zero(x2)) return !x_negative;  // x = 0 has no negative encoding

  // Euler's criterion: x^2 has a square root iff (x^2)^((p-1)/2) = 1.
  if (BN_copy(t, p) == nullptr || BN_sub_word(t, 1) != 1 || BN_rshift1(t, t) != 1 ||
      BN_mod_exp(u, x2, t, p, ctx) != 1)
    return refuse(false);
  // For a non-zero x^2 the power is either 1 or p - 1; the latter means no point has this y.
  return BN_is_one(u) == 1;
}

std::optional<std::string> ed25519_private_to_pkcs8(std::string_view private_seed) {
  PKey key = private_key_of(private_seed);
  if (!key) return std::nullopt;
  Pkcs8 info(EVP_PKEY2PKCS8(key.get()));
  if (!info) return refuse(std::optional<std::string>{});
  unsigned char* der = nullptr;
  int size = i2d_PKCS8_PRIV_KEY_INFO(info.get(), &der);
  if (size <= 0) return refuse(std::optional<std::string>{});
  std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(size));
  // Wipes the unencrypted key before releasing the memory that i2d allocated. The copy in out
  // belongs to the caller.
  OPENSSL_clear_free(der, static_cast<std::size_t>(size));
  return out;
}

std::optional<std::string> ed25519_private_from_pkcs8(std::string_view der) {
  if (der.empty() || der.size() > static_cast<std::size_t>(LONG_MAX)) return std::nullopt;
  const unsigned char* cursor = bytes_of(der);
  Pkcs8 info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &cursor, static_cast<long>(der.size())));
  // Trailing bytes after the structure make the file something else.
  if (!info || cursor != bytes_of(der) + der.size()) return refuse(std::optional<std::string>{});
  PKey key(EVP_PKCS82PKEY(info.get()));
  // Other key kinds, such as RSA, can be held in PKCS#8 too and are turned away here.
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return refuse(std::optional<std::string>{});
  std::string seed(kEd25519SeedSize, '\0');
  std::size_t size = seed.size();
  if (EVP_PKEY_get_raw_private_key(key.get(), reinterpret_cast<unsigned char*>(seed.data()), &size) != 1 ||
      size != kEd25519SeedSize)
    return refuse(std::optional<std::string>{});
  return seed;
}

}  // namespace orvelle
