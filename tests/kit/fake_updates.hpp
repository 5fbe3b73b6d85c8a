// The launcher's update service in the fake world (the community API's /launcher routes),
// with what it serves made here: a minisign key, AppDirs with their signed manifest,
// and signed release archives.
#pragma once
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/fake_world.hpp"

namespace orvelle::testkit {

// A minisign key pair made at test time.
class MinisignSigner {
 public:
  MinisignSigner();
  std::string public_key_file() const;    // "untrusted comment: …\nRW…\n"
  std::string public_key_setting() const;  // Base64 of the file, as the build setting holds it
  std::string sign(const std::string& data, bool prehashed = true,
                   const std::string& trusted_comment = "timestamp:1700000000") const;  // .minisig text

 private:
  std::string seed_;
  std::string public_key_;
  std::string key_id_;
};

// An AppDir of `version` at `path`: usr/bin/orvelle (`executable`'s bytes), a library
// link, a data file, "test-version", and the manifest signed with `signer`.
void make_appdir(const std::filesystem::path& path, const std::string& version, const MinisignSigner& signer,
                 const std::string& executable = "#!/bin/sh\nexit 0\n");
// Writes (or refreshes) the signed manifest of an AppDir, for the version its
// "test-version" names, or `signed_as` (a release packed under another version than its build's).
void sign_appdir(const std::filesystem::path& path, const MinisignSigner& signer,
                 const std::optional<std::string>& signed_as = std::nullopt);
// A tar.gz of `folder` with its name as the top-level entry.
std::string pack_tar_gz(const std::filesystem::path& folder);

struct TarEntry {
  std::string path;
  char type = 'f';  // 'f' file, 'd' folder, 'l' symbolic link, 'h' hard link, 'p' pipe
  std::string content_or_target;
};
std::string tar_gz_of(const std::vector<TarEntry>& entries);

struct UpdateOffer {
  std::string version;
  std::string notes;
  std::string archive;    // bytes
  std::string signature;  // as sent: Base64 of the .minisig text
};

class FakeUpdates {
 public:
  explicit FakeUpdates(FakeWorld& world);
  void offer(UpdateOffer offer);
  void no_offer();
  // The archive is served with one byte changed, its signature left as it was.
  void serve_tampered(bool tampered);
  // The archive's address on the fake world.
  std::string archive_url(const std::string& version) const;

 private:
  FakeWorld& world_;
  mutable std::mutex lock_;
  std::optional<UpdateOffer> offer_;
  bool tampered_ = false;
};

// The demo's offer: version 1.13.0 with six lines of French notes, a tiny AppDir signed by `signer`.
UpdateOffer demo_offer(const MinisignSigner& signer, const std::string& version = "1.13.0");
// The same notes over an AppDir of `version` whose usr/bin/orvelle is a copy of `executable`
// (end-to-end runs offer the test build itself as the next version). With `calls_itself`, the
// launcher inside says that version while the release is signed as `version`.
UpdateOffer demo_offer(const MinisignSigner& signer, const std::string& version,
                       const std::filesystem::path& executable,
                       const std::optional<std::string>& calls_itself = std::nullopt);

}  // namespace orvelle::testkit
