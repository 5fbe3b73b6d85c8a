/*
 * Plays the update service for tests: it builds signed AppDirs and archives on the spot and serves
 * them through routes of the fake world. An offer starts as a folder, gets a signed manifest, is
 * packed into a tar.gz and is then signed again as a whole, so a client meets two signatures made
 * with the same key. The server object holds at most one offer, which its three routes read under
 * a mutex because they run on the world's threads. With no offer set, the update check answers 204
 * and the archive route 404.
 */
#include "kit/fake_updates.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "kit/temp_dir.hpp"
#include "updater/bundle_manifest.hpp"

namespace orvelle::testkit {
namespace {

namespace fs = std::filesystem;

// Returns the raw 64-byte digest, not hex, since sign() feeds it straight to Ed25519 in place of
// the data.
std::string blake2b512(const std::string& data) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char out[64];
  unsigned int size = 0;
  EVP_DigestInit_ex(ctx, EVP_blake2b512(), nullptr);
  EVP_DigestUpdate(ctx, data.data(), data.size());
  EVP_DigestFinal_ex(ctx, out, &size);
  EVP_MD_CTX_free(ctx);
  return std::string(reinterpret_cast<char*>(out), size);
}

// The routes and archive_url() both build the name here, so the advertised address and the name
// the file route accepts can't drift apart. "1.13.0" gives
// "Orvelle-1.13.0-linux-x86_64.AppDir.tar.gz".
std::string file_name(const std::string& version) { return "Orvelle-" + version + "-linux-x86_64.AppDir.tar.gz"; }

}  // namespace

// The key id is 8 random bytes, unrelated to the key itself. It goes into the public key and into
// each signature, which lets a verifier tell that the two belong together.
MinisignSigner::MinisignSigner() {
  auto pair = ed25519_generate();
  seed_ = pair.private_key;
  public_key_ = pair.public_key;
  key_id_ = random_bytes(8);
}

// The second line packs 2 bytes of algorithm, 8 of key id and 32 of key: 42 bytes, or 56 Base64
// characters without padding.
std::string MinisignSigner::public_key_file() const {
  return "untrusted comment: minisign public key " + hex_encode(key_id_) + "\n" +
         base64_encode("Ed" + key_id_ + public_key_) + "\n";
}

std::string MinisignSigner::public_key_setting() const { return base64_encode(public_key_file()); }

// Makes two signatures: the first over the data or its digest, the second over the first signature
// plus the trusted comment. Changing the trusted comment therefore breaks the second one, while
// the untrusted comment is covered by neither. The tag "ED" marks a prehashed message and "Ed" a
// direct one, so it must follow the flag or a verifier would check the wrong message.
std::string MinisignSigner::sign(const std::string& data, bool prehashed, const std::string& trusted_comment) const {
  std::string message = prehashed ? blake2b512(data) : data;
  std::string signature = *ed25519_sign(seed_, message);
  std::string global = *ed25519_sign(seed_, signature + trusted_comment);
  return "untrusted comment: signature from minisign secret key\n" +
         base64_encode((prehashed ? "ED" : "Ed") + key_id_ + signature) + "\ntrusted comment: " + trusted_comment +
         "\n" + base64_encode(global) + "\n";
}

// The old manifest and signature go first, so the new manifest is computed from a folder that
// holds neither. On a fresh folder the removals do nothing. "test-version" has to exist by now,
// even when signed_as replaces its value.
void sign_appdir(const fs::path& path, const MinisignSigner& signer, const std::optional<std::string>& signed_as) {
  fs::remove(path / kManifestName);
  fs::remove(path / kManifestSignatureName);
  auto manifest = bundle_manifest_text(path);
  write_file(path / kManifestName, *manifest);
  // The trusted comment packaging/release gives it: the version it was built as.
  auto version = read_file(path / "test-version");
  // Cuts at the first newline: "1.13.0\n" becomes "1.13.0". Text without a newline is kept whole.
  version = signed_as ? *signed_as : version.substr(0, version.find('\n'));
  write_file(path / kManifestSignatureName, signer.sign(*manifest, true, "Orvelle " + version + " manifest"));
}

// Signing comes last because the manifest describes the files written before it; a later change to
// the folder needs another sign_appdir(). The path should be new, as create_symlink throws when
// the link already exists.
void make_appdir(const fs::path& path, const std::string& version, const MinisignSigner& signer,
                 const std::string& executable) {
  fs::create_directories(path / "usr/bin");
  fs::create_directories(path / "usr/lib");
  fs::create_directories(path / "usr/share/orvelle");
  write_file(path / "usr/bin/orvelle", executable);
  // pack_tar_gz() reads the owner's execute bit to decide which files unpack as executables.
  fs::permissions(path / "usr/bin/orvelle", fs::perms(0755));
  write_file(path / ("usr/lib/liborvelle.so." + version), "library " + version + "\n");
  // The target is relative to the link's own folder, so the link still resolves wherever the
  // AppDir is unpacked.
  fs::create_symlink("liborvelle.so." + version, path / "usr/lib/liborvelle.so");
  write_file(path / "usr/share/orvelle/notes.txt", "Orvelle " + version + "\n");
  write_file(path / "test-version", version + "\n");
  sign_appdir(path, signer);
}

// Paths are taken relative to the parent, so each entry starts with the folder's name:
// "Orvelle.AppDir/usr/bin/orvelle". The folder must be given without a trailing slash, or
// filename() would be empty and the top-level name lost.
std::string pack_tar_gz(const fs::path& folder) {
  std::vector<TarEntry> entries;
  auto base = folder.parent_path();
  // The iterator visits only what is inside the folder, so its own entry is added by hand.
  entries.push_back({folder.filename().string() + "/", 'd', ""});
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    auto rel = it->path().lexically_relative(base).string();
    // Links are tested first because is_directory() follows them: a link to a folder would
    // otherwise be packed as a folder.
    if (it->is_symlink()) entries.push_back({rel, 'l', fs::read_symlink(it->path()).string()});
    else if (it->is_directory()) entries.push_back({rel + "/", 'd', ""});
    else {
      TarEntry e{rel, 'f', read_file(it->path())};
      if ((fs::status(it->path()).permissions() & fs::perms::owner_exec) != fs::perms::none) e.type = 'x';
      entries.push_back(std::move(e));
    }
  }
  return tar_gz_of(entries);
}

// Writes the entries in the order given. A hard link should come after the file it names, since an
// unpacker needs that file to exist.
std::string tar_gz_of(const std::vector<TarEntry>& entries) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  // Fast over fine: end-to-end offers pack a whole test build.
  archive_write_set_filter_option(a, "gzip", "compression-level", "1");
  archive_write_set_format_pax_restricted(a);
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* data, const void* buffer, size_t size) -> la_ssize_t {
        // libarchive hands over compressed blocks as they fill up. Returning the full size tells
        // it that the whole block was taken.
        static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), size);
        return static_cast<la_ssize_t>(size);
      },
      nullptr);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    // A fixed time keeps the entries independent of the clock.
    archive_entry_set_mtime(entry, 1'700'000'000, 0);
    switch (e.type) {
      case 'd': archive_entry_set_filetype(entry, AE_IFDIR); archive_entry_set_perm(entry, 0755); break;
      case 'l': archive_entry_set_filetype(entry, AE_IFLNK); archive_entry_set_perm(entry, 0777);
        archive_entry_set_symlink(entry, e.content_or_target.c_str()); break;
      case 'h': archive_entry_set_filetype(entry, AE_IFREG); archive_entry_set_perm(entry, 0644);
        archive_entry_set_hardlink(entry, e.content_or_target.c_str()); break;
      case 'p': archive_entry_set_filetype(entry, AE_IFIFO); archive_entry_set_perm(entry, 0644); break;
      default:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, e.type == 'x' ? 0755 : 0644);
        // Tar stores the size in the header, ahead of the data, so it has to be set before the
        // header is written.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content_or_target.size()));
    }
    archive_write_header(a, entry);
    if (e.type == 'f' || e.type == 'x') archive_write_data(a, e.content_or_target.data(), e.content_or_target.size());
    archive_entry_free(entry);
  }
  // Closing flushes the last compressed block into the string, so it has to come before the
  // return.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// The handlers capture this object, so it must stay alive for as long as the world can still
// receive requests for these routes.
FakeUpdates::FakeUpdates(FakeWorld& world) : world_(world) {
  world.route("GET", "/launcher/update/{target}/{arch}/{version}", [this](const FakeRequest& request) {
    std::lock_guard guard(lock_);
    // The version in the request's path is not compared with the offer: while one is set, a client
    // is offered it even if it already runs that version.
    if (!offer_) return FakeResponse::text("", 204);
    // The platform key repeats what the client asked for: target "linux" and arch "x86_64" give
    // "linux-x86_64".
    return FakeResponse::json(Json{
        {"version", offer_->version},
        {"notes", offer_->notes},
        {"pub_date", "2026-12-01T10:00:00Z"},
        {"platforms",
         {{request.captures.at("target") + "-" + request.captures.at("arch"),
           {{"url", archive_url(offer_->version)}, {"signature", offer_->signature}}}}}});
  });
  world.route("GET", "/launcher/files/{name}", [this](const FakeRequest& request) {
    std::lock_guard guard(lock_);
    if (!offer_ || request.captures.at("name") != file_name(offer_->version)) return FakeResponse::text("", 404);
    std::string archive = offer_->archive;
    // Flips the lowest bit of the middle byte, in a copy: for 1001 bytes, index 500. The stored
    // offer stays intact, so turning the flag off serves the good archive again.
    if (tampered_ && !archive.empty()) archive[archive.size() / 2] ^= 0x01;
    return FakeResponse::text(std::move(archive), 200, "application/octet-stream");
  });
  world.route("GET", "/launcher/latest", [this](const FakeRequest&) {
    std::lock_guard guard(lock_);
    // Unlike the update check, this route also answers without an offer, naming a fixed version.
    std::string version = offer_ ? offer_->version : "1.12.3";
    return FakeResponse::json(Json{
        {"version", version},
        {"files",
         Json::array({{{"name", "Orvelle-" + version + "-notes.txt"}, {"url", world_.base_url() + "/launcher/files/notes.txt"}},
                      {{"name", file_name(version)}, {"url", archive_url(version)}}})}});
  });
}

void FakeUpdates::offer(UpdateOffer offer) {
  std::lock_guard guard(lock_);
  offer_ = std::move(offer);
}

void FakeUpdates::no_offer() {
  std::lock_guard guard(lock_);
  offer_.reset();
}

void FakeUpdates::serve_tampered(bool tampered) {
  std::lock_guard guard(lock_);
  tampered_ = tampered;
}

// Takes no lock on purpose: the routes call it while holding the mutex, which is not recursive, so
// locking here would hang them.
std::string FakeUpdates::archive_url(const std::string& version) const {
  return world_.base_url() + "/launcher/files/" + file_name(version);
}

// The script file is needed only until the other overload has copied its bytes into the AppDir.
UpdateOffer demo_offer(const MinisignSigner& signer, const std::string& version) {
  TempDir dir;
  auto executable = dir.path() / "orvelle";
  write_file(executable, "#!/bin/sh\nexit 0\n");
  return demo_offer(signer, version, executable);
}

UpdateOffer demo_offer(const MinisignSigner& signer, const std::string& version, const fs::path& executable,
                       const std::optional<std::string>& calls_itself) {
  TempDir dir;
  auto appdir = dir.path() / "Orvelle.AppDir";
  make_appdir(appdir, version, signer, read_file(executable));
  // Rewriting "test-version" makes the manifest stale, so it is signed again. With version
  // "1.13.0" and calls_itself "1.12.3", the file says 1.12.3 while the trusted comment still reads
  // "Orvelle 1.13.0 manifest".
  if (calls_itself) {
    write_file(appdir / "test-version", *calls_itself + "\n");
    sign_appdir(appdir, signer, version);
  }
  std::string archive = pack_tar_gz(appdir);
  // The offer carries the archive's bytes, not a path, so it doesn't depend on the temporary
  // folder.
  return UpdateOffer{
      version,
      "Nouvel écran d'accueil avec les temps forts de la saison en cours.\n"
      "Les votes du jury s'affichent désormais en direct pendant les épisodes.\n"
      "Installation du jeu plus rapide grâce aux téléchargements en parallèle.\n"
      "Correction d'un plantage au lancement avec certains mods personnels.\n"
      "Le journal du launcher garde maintenant les 4000 dernières lignes.\n"
      "Meilleure reprise après une coupure réseau pendant la mise à jour.",
      archive, base64_encode(signer.sign(archive))};
}

}  // namespace orvelle::testkit
