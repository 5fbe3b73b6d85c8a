/*
 * Turns minisign key and signature texts into fixed-size binary fields, then checks them against
 * the data with Ed25519. Parsing normalises the text, splits it into lines and decodes the Base64
 * ones, refusing any unexpected length, so verification works on fields of known size.
 * Verification compares key ids, checks the data signature, then the one over the trusted comment,
 * and returns that comment only when all three hold. No state is kept between calls.
 */
#include "updater/minisign.hpp"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "core/crypto.hpp"
#include "core/encoding.hpp"

namespace orvelle {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::size_t kMaxText = 64 * 1024;

// The views point into the caller's text, which must outlive them. A final newline adds no empty
// line, while inner empty lines are kept: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Must come before the removal below: npos + 1 wraps to 0, which would remove nothing and loop
    // forever.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The file's own text, or the Base64 of it.
std::string unwrap(std::string_view text) {
  // A bare key line starts with "RW" because that is how Base64 writes the leading bytes "Ed".
  if (text.starts_with(kUntrusted) || text.starts_with("RW")) return std::string(text);
  std::string trimmed(text);
  while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r' || trimmed.back() == ' '))
    trimmed.pop_back();
  // Decoded text counts only if it opens with the comment header; anything else goes back
  // unchanged for the parser to judge.
  if (auto decoded = base64_decode(trimmed); decoded && decoded->starts_with(kUntrusted)) return *decoded;
  return std::string(text);
}

std::optional<std::string> blake2b512(std::string_view data) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  const EVP_MD* md = EVP_blake2b512();
  unsigned char out[64];
  unsigned int size = 0;
  // A missing context, a missing digest or a failed step all give nullopt, and the unique_ptr
  // frees the context on every path.
  if (!ctx || !md || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 || EVP_DigestFinal_ex(ctx.get(), out, &size) != 1)
    return std::nullopt;
  return std::string(reinterpret_cast<char*>(out), size);
}

}  // namespace

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
  if (text.size() > kMaxText) return std::unexpected("clé publique illisible");
  std::string whole = unwrap(text);
  auto lines = lines_of(whole);
  std::string_view key_line;
  if (!lines.empty() && lines[0].starts_with(kUntrusted)) {
    if (lines.size() < 2) return std::unexpected("clé publique illisible");
    key_line = lines[1];
  } else if (lines.size() == 1) {
    key_line = lines[0];
  } else {
    return std::unexpected("clé publique illisible");
  }
  auto raw = base64_decode(key_line);
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of key. Only "Ed" is accepted here, since
  // prehashing is marked in the signature.
  if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed") return std::unexpected("clé publique illisible");
  return MinisignPublicKey{raw->substr(2, 8), raw->substr(10, 32)};
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text) {
  if (text.size() > kMaxText) return std::unexpected("signature illisible");
  std::string whole = unwrap(text);
  auto lines = lines_of(whole);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return std::unexpected("signature illisible");
  auto raw = base64_decode(lines[1]);
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature.
  if (!raw || raw->size() != 74) return std::unexpected("signature illisible");
  MinisignSignature sig;
  auto algorithm = raw->substr(0, 2);
  if (algorithm == "ED") sig.prehashed = true;
  else if (algorithm != "Ed") return std::unexpected("algorithme de signature inconnu");
  sig.key_id = raw->substr(2, 8);
  sig.signature = raw->substr(10, 64);
  // Kept exactly as written after the prefix, because the global signature covers these bytes.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64) return std::unexpected("signature illisible");
  sig.global_signature = *global;
  return sig;
}

std::expected<std::string, std::string> minisign_verify(const MinisignPublicKey& key,
                                                        const MinisignSignature& signature, std::string_view data) {
  if (key.key_id != signature.key_id)
    return std::unexpected("signature faite avec une autre clé (" + hex_encode(signature.key_id) + ")");
  // Declared outside the branch because data becomes a view of it and is read after the branch
  // ends.
  std::string digest;
  if (signature.prehashed) {
    auto d = blake2b512(data);
    if (!d) return std::unexpected("BLAKE2b-512 indisponible");
    digest = std::move(*d);
    data = digest;
  }
  if (!ed25519_verify(key.key, data, signature.signature)) return std::unexpected("signature invalide");
  // The signed message is the 64 signature bytes followed by the comment, which ties the comment
  // to this one signature.
  if (!ed25519_verify(key.key, signature.signature + signature.trusted_comment, signature.global_signature))
    return std::unexpected("commentaire de confiance falsifié");
  return signature.trusted_comment;
}

std::expected<std::string, std::string> minisign_verify_text(std::string_view public_key,
                                                             std::string_view signature, std::string_view data) {
  auto key = parse_minisign_public_key(public_key);
  if (!key) return std::unexpected(key.error());
  auto sig = parse_minisign_signature(signature);
  if (!sig) return std::unexpected(sig.error());
  return minisign_verify(*key, *sig, data);
}

}  // namespace orvelle
