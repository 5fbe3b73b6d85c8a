// Mod jars made on the fly for tests, the demo and fuzz seeds: zip archives written with
// libarchive, with a fabric.mod.json or any entries, stored or deflated.
#pragma once
#include <string>
#include <vector>

#include "core/json.hpp"

namespace orvelle::testkit {

struct ZipEntry {
  std::string name;
  std::string bytes;
  bool stored = false;  // else deflated
};

// `options` are libarchive's zip writer options, such as "hdrcharset=UTF-8".
std::string zip_of(const std::vector<ZipEntry>& entries, const char* options = nullptr);
// A jar with a deflated fabric.mod.json and one class file.
std::string mod_jar(const Json& fabric_mod_json);
// {"schemaVersion": 1, "id", "name", "version", "depends": {"minecraft", ...}} with
// `requires` added to depends as "*".
Json fabric_mod(const std::string& id, const std::string& name, const std::string& version,
                const std::string& minecraft = "", const std::vector<std::string>& requires_ = {});

// A jar whose stored fabric.mod.json has one byte changed after the checksum was written.
std::string jar_with_bad_checksum(const Json& fabric_mod_json);
// A jar whose fabric.mod.json is encrypted (traditional zip encryption); empty when
// libarchive cannot write one.
std::string jar_with_encrypted_entry(const Json& fabric_mod_json);

}  // namespace orvelle::testkit
