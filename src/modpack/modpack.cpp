/*
 * Turns the signed modpack answer into checked records, taken from the API or from the channel's
 * cached copy. fetch_modpack passes the received text to the envelope check, which verifies the
 * signature over the payload before decoding it; the text is then cached and the entries are
 * checked. A cached copy goes through the same two checks, so one altered on disk is refused like
 * a bad answer. verify_modpack_envelope does not check the entries itself: code that installs from
 * its result must call check_modpack_entries too. The JSON readers stop at their first error and
 * return it as text, which becomes the detail of the error shown.
 */
#include "modpack/modpack.hpp"

#include <fmt/format.h>

#include "core/build_settings.hpp"
#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/http_client.hpp"
#include "core/json_record.hpp"
#include "core/text.hpp"
#include "modpack/ascii.hpp"
#include "modpack/config_path.hpp"
#include "platform/file_read.hpp"
#include "platform/player_file.hpp"

namespace orvelle {
namespace {

constexpr std::string_view kRefusalTemplate = "{} Installation refusée par sécurité.";
constexpr std::size_t kMaxModpackFileNameBytes = 120;

// Gives a type error naming the expected record when the value is not an object. On success the
// pointer refers to the caller's value and must not outlive it.
Decoded<const Json*> object_root(const Json& value, std::string_view what) {
  if (!value.is_object()) return std::unexpected(json_detail::type_mismatch(what, value));
  return &value;
}

// Members are read in a fixed order and the first failure is returned, so an entry with several
// faults reports only one. Their content is not judged here; is_acceptable_mod_entry does that.
Decoded<ModFile> mod_file_from_json(const Json& value) {
  auto object = object_root(value, "struct ModFile");
  if (!object) return std::unexpected(object.error());
  ModFile mod;
  auto id = required<std::string>(value, "id");
  if (!id) return std::unexpected(id.error());
  auto name = required<std::string>(value, "name");
  if (!name) return std::unexpected(name.error());
  auto version = required<std::string>(value, "version");
  if (!version) return std::unexpected(version.error());
  auto file = required<std::string>(value, "file");
  if (!file) return std::unexpected(file.error());
  auto sha = required<std::string>(value, "sha256");
  if (!sha) return std::unexpected(sha.error());
  auto size = required<std::uint64_t>(value, "size");
  if (!size) return std::unexpected(size.error());
  return ModFile{*id, *name, *version, *file, *sha, *size};
}

Decoded<ConfigFile> config_file_from_json(const Json& value) {
  auto object = object_root(value, "struct ConfigFile");
  if (!object) return std::unexpected(object.error());
  auto path = required<std::string>(value, "path");
  if (!path) return std::unexpected(path.error());
  auto content = required<std::string>(value, "content");
  if (!content) return std::unexpected(content.error());
  // An absent "force" means false, so the file is not marked for overwriting.
  auto force = defaulted<bool>(value, "force", false);
  if (!force) return std::unexpected(force.error());
  return ConfigFile{*path, *content, *force};
}

// One bad element refuses the whole list, so no partly read modpack gets through. The field name
// is appended to the element's error, as in "... in field `mods`".
template <class T, class Reader>
Decoded<std::vector<T>> list_of(const Json& value, std::string_view key, Reader read) {
  if (!value.is_array()) return std::unexpected(json_detail::type_mismatch("a sequence", value) + " for field `" +
                                                std::string(key) + "`");
  std::vector<T> out;
  out.reserve(value.size());
  for (const Json& element : value) {
    auto item = read(element);
    if (!item) return std::unexpected(item.error() + " in field `" + std::string(key) + "`");
    out.push_back(std::move(*item));
  }
  return out;
}

Decoded<Modpack> modpack_from_json(const Json& value) {
  auto object = object_root(value, "struct Modpack");
  if (!object) return std::unexpected(object.error());
  Modpack modpack;
  auto revision = required<std::uint32_t>(value, "revision");
  if (!revision) return std::unexpected(revision.error());
  auto version = optional<std::string>(value, "version");
  if (!version) return std::unexpected(version.error());
  auto published = required<std::string>(value, "publishedAt");
  if (!published) return std::unexpected(published.error());
  auto minecraft = required<std::string>(value, "minecraftVersion");
  if (!minecraft) return std::unexpected(minecraft.error());
  auto fabric = required<std::string>(value, "fabricLoaderVersion");
  if (!fabric) return std::unexpected(fabric.error());
  // "mods" must be present, though it may be empty, whereas a missing "configs" reads as no config
  // files. A "configs" that is present but null is still refused, since it is not an array.
  auto mods_value = value.find("mods");
  if (mods_value == value.end()) return std::unexpected(std::string("missing field `mods`"));
  auto mods = list_of<ModFile>(*mods_value, "mods", mod_file_from_json);
  if (!mods) return std::unexpected(mods.error());
  std::vector<ConfigFile> configs;
  if (auto configs_value = value.find("configs"); configs_value != value.end()) {
    auto read = list_of<ConfigFile>(*configs_value, "configs", config_file_from_json);
    if (!read) return std::unexpected(read.error());
    configs = std::move(*read);
  }
  return Modpack{*revision, *version, *published, *minecraft, *fabric, std::move(*mods), std::move(configs)};
}

// With no slash, backslash or colon among these characters, an accepted name stays a single file
// name and cannot point into another folder.
bool is_mod_file_name_char(char c) {
  return is_ascii_alnum(c) || c == '.' || c == '_' || c == '+' || c == '(' || c == ')' || c == '-';
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_acceptable_mod_entry(const ModFile& mod) {
  // A SHA-256 digest is 32 bytes, hence 64 hexadecimal digits, in either case.
  if (mod.sha256.size() != 64) return false;
  for (char c : mod.sha256)
    if (!is_hex_digit(c)) return false;
  if (mod.file.size() > kMaxModpackFileNameBytes) return false;
  // Lower-cased only to test the ending, so "Mod.JAR" passes; the name itself is kept as it was
  // written.
  std::string lower = ascii_lower(mod.file);
  if (!lower.ends_with(".jar")) return false;
  for (char c : mod.file)
    if (!is_mod_file_name_char(c)) return false;
  return true;
}

// The cached copy, when it can be read whole as UTF-8 text.
std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  std::error_code ec;
  // Tested before opening, since reading something like a FIFO could block. A path that cannot be
  // examined counts as no copy.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  auto text = read_whole_file(path);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return text;
}

// Adds the entry checks to a verified modpack and hands an earlier error through unchanged, so
// both the fresh and the cached path of fetch_modpack can end with it.
Result<Modpack> checked(Result<Modpack> modpack) {
  if (!modpack) return modpack;
  if (auto entries = check_modpack_entries(*modpack); !entries) return std::unexpected(entries.error());
  return modpack;
}

}  // namespace

// The payload stays a string here because the signature covers its exact bytes; decoding and
// writing it again could change them. A missing signature is not a parse error: the envelope check
// refuses it later with its own message.
std::expected<Envelope, std::string> parse_envelope(std::string_view text) {
  auto value = parse_json_strict(text);
  if (!value) return std::unexpected(value.error());
  auto object = object_root(*value, "struct Envelope");
  if (!object) return std::unexpected(object.error());
  auto payload = required<std::string>(*value, "payload");
  if (!payload) return std::unexpected(payload.error());
  auto signature = optional<std::string>(*value, "signature");
  if (!signature) return std::unexpected(signature.error());
  return Envelope{std::move(*payload), std::move(*signature)};
}

std::expected<Modpack, std::string> parse_modpack(std::string_view payload) {
  auto value = parse_json_strict(payload);
  if (!value) return std::unexpected(value.error());
  return modpack_from_json(*value);
}

// "version" is written as null when there is none, and "configs" is written even when empty,
// although parse_modpack accepts its absence.
Json modpack_json(const Modpack& modpack) {
  Json mods = Json::array();
  for (const auto& mod : modpack.mods)
    mods.push_back(Json{{"id", mod.id},
                        {"name", mod.name},
                        {"version", mod.version},
                        {"file", mod.file},
                        {"sha256", mod.sha256},
                        {"size", mod.size}});
  Json configs = Json::array();
  for (const auto& config : modpack.configs)
    configs.push_back(Json{{"path", config.path}, {"content", config.content}, {"force", config.force}});
  Json out = Json::object();
  out["revision"] = modpack.revision;
  out["version"] = modpack.version ? Json(*modpack.version) : Json(nullptr);
  out["publishedAt"] = modpack.publishedAt;
  out["minecraftVersion"] = modpack.minecraftVersion;
  out["fabricLoaderVersion"] = modpack.fabricLoaderVersion;
  out["mods"] = std::move(mods);
  out["configs"] = std::move(configs);
  return out;
}

Json envelope_json(const Envelope& envelope) {
  return Json{{"payload", envelope.payload},
              {"signature", envelope.signature ? Json(*envelope.signature) : Json(nullptr)}};
}

// The message is an argument of the template, not part of it, so braces inside it are copied as
// they are.
CommandError refuse_modpack(std::string_view message, std::string_view detail) {
  return fail_owned_with_detail(fmt::format(fmt::runtime(kRefusalTemplate), message), std::string(detail));
}

Result<Modpack> verify_modpack_envelope(std::string_view text) {
  return verify_modpack_envelope_with_key(text, settings_of_build::modpack_public_key());
}

Result<Modpack> verify_modpack_envelope_with_key(std::string_view text, std::string_view public_key_base64) {
  auto envelope = parse_envelope(text);
  if (!envelope)
    return std::unexpected(fail_with_string_detail(kModpackUnexpectedAnswer, "enveloppe du modpack : " + envelope.error()));
  // White space around the key is dropped, so a trailing newline does no harm. An empty key
  // refuses every modpack instead of skipping the check, and it is tested before the signature so
  // that the message names the real cause.
  std::string_view key_text = trim_ascii(public_key_base64);
  if (key_text.empty()) return std::unexpected(refuse_modpack(kModpackNoKey, "clé publique absente du binaire"));
  if (!envelope->signature) return std::unexpected(refuse_modpack(kModpackUnsigned, "signature absente"));
  auto key = base64_decode(key_text);
  // The length is tested before the key's validity, so ed25519_public_key_is_valid only receives
  // keys of the right size. The 32 bytes make 44 characters of padded Base64.
  if (!key || key->size() != kEd25519PublicKeySize || !ed25519_public_key_is_valid(*key))
    return std::unexpected(refuse_modpack(kModpackBadKey, "clé publique illisible"));
  // The 64 signature bytes make 88 characters of padded Base64; text that does not decode and a
  // wrong length get the same message.
  auto signature = base64_decode(*envelope->signature);
  if (!signature || signature->size() != kEd25519SignatureSize)
    return std::unexpected(refuse_modpack(kModpackUnreadableSignature, "signature mal formée"));
  // Must stay ahead of parse_modpack: the modpack document is decoded only once its bytes are
  // known to be signed. A failure after this point is reported as unreadable, not as a refusal.
  if (!ed25519_verify(*key, envelope->payload, *signature))
    return std::unexpected(refuse_modpack(kModpackBadSignature, "signature incorrecte"));
  auto modpack = parse_modpack(envelope->payload);
  if (!modpack) return std::unexpected(fail_with_string_detail(kModpackUnreadable, "manifeste : " + modpack.error()));
  return std::move(*modpack);
}

// With ".-_+" allowed, "1.21-rc1" passes (8 bytes) and "1.21 rc1" fails on its space. Empty text
// and anything from 65 bytes on are refused.
bool is_safe_name(std::string_view text, std::string_view allowed) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text)
    if (!is_ascii_alnum(c) && allowed.find(c) == std::string_view::npos) return false;
  return true;
}

Status check_modpack_entries(const Modpack& modpack) {
  // The modpack's own version allows no underscore, unlike the two others: "1_0" is refused there
  // but accepted as a Minecraft version. An absent version passes.
  bool ok = is_safe_name(modpack.minecraftVersion, ".-_+") &&
            (!modpack.version || is_safe_name(*modpack.version, ".-+")) &&
            is_safe_name(modpack.fabricLoaderVersion, ".-_+");
  // The loops stop as soon as ok turns false, and empty lists pass. One message covers all the
  // checks, so it does not tell which entry failed.
  for (std::size_t i = 0; ok && i < modpack.configs.size(); ++i) ok = is_allowed_config_path(modpack.configs[i]);
  for (std::size_t i = 0; ok && i < modpack.mods.size(); ++i) ok = is_acceptable_mod_entry(modpack.mods[i]);
  if (!ok) return std::unexpected(fail_with_detail(kModpackInvalid, "manifeste refusé à la validation"));
  return {};
}

std::vector<long> refusal_statuses() {
  // Builds the 200 codes one by one, both ends included.
  std::vector<long> statuses;
  for (long status = 400; status <= 599; ++status) statuses.push_back(status);
  return statuses;
}

// Each channel has its own file, so a beta modpack is never read back as the fallback of the
// normal channel.
std::filesystem::path modpack_cache_path(const std::filesystem::path& game_dir, bool beta) {
  return game_dir / "cache" / (beta ? "modpack-beta.json" : "modpack.json");
}

Result<Modpack> fetch_modpack(std::string_view api_base, std::string_view access_token,
                              const std::filesystem::path& game_dir, bool beta) {
  const auto cache = modpack_cache_path(game_dir, beta);
  HttpRequest request;
  request.url = std::string(api_base) + "/modpack" + (beta ? "?channel=beta" : "");
  request.headers.emplace_back("Authorization", "Bearer " + std::string(access_token));
  request.unread_statuses = refusal_statuses();
  HttpClient client = build_http_client();
  auto answer = client.send(request);

  // The status decides even when the body could not be read: a 2xx gives an empty text.
  std::optional<long> status = answer ? std::optional<long>(answer->status) : client.failed_answer_status();
  if (status && *status >= 200 && *status <= 299) {
    // A 2xx whose body was lost fails the envelope check on empty text and returns that error; the
    // cached copy is not tried. The text is made valid UTF-8 first, because read_text_file would
    // ignore a copy that is not.
    std::string body = answer ? utf8_lossy(answer->body) : std::string();
    auto modpack = verify_modpack_envelope(body);
    if (!modpack) return modpack;
    (void)replace_own_file(cache, body);  // a copy that cannot be written is only lost
    return checked(std::move(modpack));
  }
  if (status && *status == 404) return std::unexpected(command_error(CommandErrorKind::operation_failed, kModpackNotPublished));
  // Any other status lands here along with connection failures: a 503 and a 401 both lead to the
  // cached copy. Without a status, answer holds an error, so answer.error() is valid.
  std::string unreachable_detail = status ? fmt::format("HTTP {} {}", *status, reason_phrase(*status)) : answer.error();

  auto cached = read_text_file(cache);
  if (!cached)
    return std::unexpected(fail_with_string_detail(kModpackUnreachable, "GET /modpack : " + unreachable_detail));
  write_stderr_line(fmt::format("[jeu] modpack : API injoignable ({}), copie locale utilisée", unreachable_detail));
  // The copy is verified with the key of the running program, so one it cannot verify gives the
  // signature error, not the unreachable message.
  return checked(verify_modpack_envelope(*cached));
}

}  // namespace orvelle
