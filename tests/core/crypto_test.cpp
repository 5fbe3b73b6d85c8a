/*
 * Checks the digests, random bytes, Ed25519 functions and PKCS#8 conversion against known answers
 * and against damaged input. The functions under test take and return raw bytes in std::string, so
 * hex and unhex stand between them and the readable tables. The RFC 8032 vectors serve several
 * tests: signing, refused alterations, key validity and the PKCS#8 form. Two of the refusal tests
 * also require OpenSSL's error queue to stay empty.
 */
#include "core/crypto.hpp"

#include <gtest/gtest.h>
#include <openssl/err.h>

#include <string>

using namespace orvelle;

namespace {

// Reads the bytes as unsigned char: a signed one above 127 would shift to a negative index. 0xab
// gives digits[10] and digits[11], "ab".
std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Takes two digits at a time: "72" becomes 0x72, one byte. A last odd digit is dropped and
// std::stoi throws on a pair that starts with no hex digit, so it suits only the well-formed
// constants here.
std::string unhex(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) out += static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
  return out;
}

// One algorithm reached in two ways, by `kind` through the streaming Digest and by `one_shot`
// through its function. The last three fields are the expected digests in lower-case hex, matching
// what hex writes.
struct DigestCase {
  const char* name;
  DigestKind kind;
  std::string (*one_shot)(std::string_view);
  const char* empty;
  const char* abc;
  const char* million_a;
};

const DigestCase kDigests[] = {
    {"sha1", DigestKind::sha1, sha1, "da39a3ee5e6b4b0d3255bfef95601890afd80709",
     "a9993e364706816aba3e25717850c26c9cd0d89d", "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    {"sha256", DigestKind::sha256, sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    {"sha512", DigestKind::sha512, sha512,
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
     "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
};

}  // namespace

TEST(Crypto, DigestsGiveTheKnownAnswers) {
  for (const auto& c : kDigests) {
    EXPECT_EQ(hex(c.one_shot("")), c.empty) << c.name;
    EXPECT_EQ(hex(c.one_shot("abc")), c.abc) << c.name;
  }
}

TEST(Crypto, StreamedDigestOfUnevenChunksEqualsTheKnownAnswer) {
  const std::string million_a(1'000'000, 'a');
  for (const auto& c : kDigests) {
    Digest digest(c.kind);
    // Chunks of 1, 2, 3, … bytes straddle every block boundary.
    std::string_view rest = million_a;
    // The size grows by one each round: 1413 full chunks cover 998,991 bytes, and the 1414th takes
    // the 1,009 that are left. std::min keeps that last take within the input.
    for (std::size_t n = 1; !rest.empty(); ++n) {
      std::size_t take = std::min(n, rest.size());
      digest.update(rest.substr(0, take));
      rest.remove_prefix(take);
    }
    EXPECT_EQ(hex(digest.finish()), c.million_a) << c.name;
    EXPECT_EQ(c.one_shot(million_a), unhex(c.million_a)) << c.name;
  }
}

TEST(Crypto, FinishedDigestStartsOverAndSurvivesAMove) {
  Digest first(DigestKind::sha256);
  first.update("ab");
  // Moved after "ab" was fed in, so the partial state must travel with it for the "c" to complete
  // "abc".
  Digest moved = std::move(first);
  moved.update("c");
  EXPECT_EQ(moved.finish(), sha256("abc"));
  moved.update("abc");
  EXPECT_EQ(moved.finish(), sha256("abc"));
  // finish() resets the state, so a second call with no update between gives the digest of empty
  // input, not the previous result again.
  EXPECT_EQ(moved.finish(), sha256(""));
}

TEST(Crypto, RandomBytesHaveTheAskedSizeAndDiffer) {
  EXPECT_EQ(random_bytes(0), "");
  auto a = random_bytes(32), b = random_bytes(32);
  EXPECT_EQ(a.size(), 32u);
  // Two equal draws of 32 random bytes have a chance of 1 in 2^256, so a match means the source
  // repeats itself.
  EXPECT_NE(a, b);
}

namespace {

// All fields but the name are hex. The seed and public key are 32 bytes each and the signature 64;
// the message may be empty, as in test 1.
struct Rfc8032Vector {
  const char* name;
  const char* seed;
  const char* public_key;
  const char* message;
  const char* signature;
};

// RFC 8032 section 7.1, tests 1 and 2.
const Rfc8032Vector kVectors[] = {
    {"test 1", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"test 2", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
};

}  // namespace

TEST(Crypto, Ed25519MatchesTheStandardVectors) {
  for (const auto& v : kVectors) {
    const std::string seed = unhex(v.seed), message = unhex(v.message);
    // value_or turns a refusal into an empty string, which fails the comparison under the row's
    // name instead of dereferencing an empty result.
    EXPECT_EQ(hex(ed25519_public_from_private(seed).value_or("")), v.public_key) << v.name;
    EXPECT_EQ(hex(ed25519_sign(seed, message).value_or("")), v.signature) << v.name;
    EXPECT_TRUE(ed25519_verify(unhex(v.public_key), message, unhex(v.signature))) << v.name;
  }
}

TEST(Crypto, Ed25519VerifyRefusesEveryAlteration) {
  // The second vector, because its message has a byte to flip; the first one's is empty and flip
  // would index past it.
  const auto& v = kVectors[1];
  const std::string key = unhex(v.public_key), message = unhex(v.message), signature = unhex(v.signature);
  // Counts bits from the low bit of byte 0: bit 3 is in byte 0, within R, and bit 300 is bit 4 of
  // byte 37, within S, which starts at byte 32. The string is taken by value, so the original
  // stays intact.
  auto flip = [](std::string s, std::size_t bit) {
    s[bit / 8] = static_cast<char>(s[bit / 8] ^ (1 << (bit % 8)));
    return s;
  };
  // S + L: the same scalar, not in canonical form.
  const std::string non_canonical_s =
      signature.substr(0, 32) + unhex("4c8c7872aa064e049dbb3013fbf29380d25bf5f0595bbe24655141438e7a101b");
  // Beside altered contents the rows try signatures of 63, 65 and 0 bytes and keys of 31, 33 and
  // 0: any length but the exact one is refused. Adding '\0' to a std::string appends a real byte.
  struct Case {
    const char* name;
    std::string key, message, signature;
  } cases[] = {
      {"bit of R flipped", key, message, flip(signature, 3)},
      {"bit of S flipped", key, message, flip(signature, 300)},
      {"bit of the message flipped", key, flip(message, 0), signature},
      {"bit of the key flipped", flip(key, 100), message, signature},
      {"other message", key, "", signature},
      {"non-canonical S", key, message, non_canonical_s},
      {"short signature", key, message, signature.substr(0, 63)},
      {"long signature", key, message, signature + '\0'},
      {"empty signature", key, message, ""},
      {"short key", key.substr(0, 31), message, signature},
      {"long key", key + '\0', message, signature},
      {"empty key", "", message, signature},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ed25519_verify(c.key, c.message, c.signature)) << c.name;
    // A refusal leaves nothing in the thread's error queue for a later TLS call to trip on.
    EXPECT_EQ(ERR_peek_error(), 0u) << c.name;
  }
}

TEST(Crypto, Ed25519PublicKeyValidityFollowsTheStandardDecoding) {
  // A key is y in little-endian order, with the sign of x in the top bit of the last byte. The
  // prime p = 2^255 - 19 is therefore ed, thirty times ff, then 7f, and y must be below it. For y
  // = 1, x is 0, so setting the sign bit (80 at the end) asks for a negative zero and is refused.
  struct Case {
    const char* name;
    std::string key;
    bool valid;
  } cases[] = {
      {"vector key", unhex(kVectors[0].public_key), true},
      {"identity (y = 1)", unhex("01" + std::string(62, '0')), true},
      {"y = 2 is not on the curve", unhex("02" + std::string(62, '0')), false},
      {"y = p is not canonical", unhex("ed" + std::string(60, 'f') + "7f"), false},
      {"y = p + 1 is not canonical", unhex("ee" + std::string(60, 'f') + "7f"), false},
      {"negative zero x", unhex("01" + std::string(60, '0') + "80"), false},
      {"31 bytes", std::string(31, '\1'), false},
      {"33 bytes", unhex(kVectors[0].public_key) + '\0', false},
  };
  for (const auto& c : cases) EXPECT_EQ(ed25519_public_key_is_valid(c.key), c.valid) << c.name;
}

TEST(Crypto, Ed25519RefusesWrongSizeSeeds) {
  // Both neighbours of the right size, 32, plus an empty seed and 64 bytes, the length of a seed
  // and public key together.
  for (std::size_t size : {0u, 31u, 33u, 64u}) {
    const std::string seed(size, '\7');
    EXPECT_FALSE(ed25519_public_from_private(seed)) << size;
    EXPECT_FALSE(ed25519_sign(seed, "m")) << size;
    EXPECT_FALSE(ed25519_private_to_pkcs8(seed)) << size;
  }
}

TEST(Crypto, GeneratedKeysSignAndVerify) {
  auto pair = ed25519_generate();
  ASSERT_EQ(pair.private_key.size(), 32u);
  EXPECT_EQ(ed25519_public_from_private(pair.private_key), pair.public_key);
  auto signature = ed25519_sign(pair.private_key, "payload");
  ASSERT_TRUE(signature);
  EXPECT_TRUE(ed25519_verify(pair.public_key, "payload", *signature));
  // The same payload and signature under a freshly generated key must fail, which also shows that
  // two calls give different pairs.
  EXPECT_FALSE(ed25519_verify(ed25519_generate().public_key, "payload", *signature));
}

TEST(Crypto, Pkcs8IsTheShortFormAndRoundTrips) {
  const std::string seed = unhex(kVectors[0].seed);
  auto der = ed25519_private_to_pkcs8(seed);
  ASSERT_TRUE(der);
  // 16 fixed bytes, then the 32-byte seed: 48 in all, with no public key attached.
  EXPECT_EQ(hex(*der), "302e020100300506032b657004220420" + std::string(kVectors[0].seed));
  EXPECT_EQ(ed25519_private_from_pkcs8(*der), seed);
}

TEST(Crypto, Pkcs8ReaderRefusesOtherBytes) {
  const std::string der = *ed25519_private_to_pkcs8(unhex(kVectors[0].seed));
  // An X25519 key in the same shape: right structure, wrong algorithm.
  std::string x25519 = der;
  // Byte 11 is the last one of the algorithm identifier. Changing only this byte keeps each length
  // valid, so the refusal has to come from comparing the algorithm.
  x25519[11] = 0x6e;
  // The garbage row has 48 bytes, the size of a valid key, so a length check alone would let it
  // through.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"truncated", der.substr(0, der.size() - 1)},
      {"trailing byte", der + '\0'},
      {"raw seed", unhex(kVectors[0].seed)},
      {"other algorithm", x25519},
      {"garbage", std::string(48, '\xff')},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ed25519_private_from_pkcs8(c.bytes)) << c.name;
    EXPECT_EQ(ERR_peek_error(), 0u) << c.name;
  }
}
