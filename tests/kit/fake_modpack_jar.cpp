/*
 * Writes zip archives in memory through libarchive and builds mod jars on top of them, including
 * two broken kinds for error tests. One private writer does the work for both plain and encrypted
 * archives; the public functions differ in the entries and options they give it. Rejected options
 * yield an empty string, while a failure to open the archive or write a header throws.
 */
#include "kit/fake_modpack_jar.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>

#include "core/json_record.hpp"

namespace orvelle::testkit {
namespace {

std::string write_zip(const std::vector<ZipEntry>& entries, const char* options = nullptr, const char* passphrase = nullptr) {
  // The deleter frees the writer on the early return and on the exceptions below as well.
  std::unique_ptr<struct archive, decltype(&archive_write_free)> zip(archive_write_new(), archive_write_free);
  archive_write_set_format_zip(zip.get());
  if (options && archive_write_set_options(zip.get(), options) != ARCHIVE_OK) return {};
  if (passphrase) archive_write_set_passphrase(zip.get(), passphrase);
  // A fixed buffer of 8388608 bytes that libarchive writes into without growing it, so the
  // finished archive must fit.
  std::string out(std::size_t{8} << 20, '\0');
  std::size_t used = 0;
  if (archive_write_open_memory(zip.get(), out.data(), out.size(), &used) != ARCHIVE_OK)
    throw std::runtime_error("zip_of: cannot open");
  for (const auto& e : entries) {
    std::unique_ptr<struct archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), e.name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.bytes.size()));
    // The compression has to be chosen before the entry's header is written, and it is set for
    // each entry because the previous choice would carry over.
    if (e.stored) archive_write_zip_set_compression_store(zip.get());
    else archive_write_zip_set_compression_deflate(zip.get());
    if (archive_write_header(zip.get(), entry.get()) != ARCHIVE_OK)
      throw std::runtime_error(std::string("zip_of: ") + archive_error_string(zip.get()));
    archive_write_data(zip.get(), e.bytes.data(), e.bytes.size());
  }
  // Closing writes the zip's central directory and flushes the rest, so the used size is final
  // only afterwards; trimming earlier would cut the archive short.
  archive_write_close(zip.get());
  out.resize(used);
  return out;
}

}  // namespace

std::string zip_of(const std::vector<ZipEntry>& entries, const char* options) { return write_zip(entries, options); }

std::string mod_jar(const Json& fabric_mod_json) {
  return zip_of({ZipEntry{"fabric.mod.json", write_json_pretty(fabric_mod_json)},
                 ZipEntry{"com/example/Main.class", std::string("\xca\xfe\xba\xbe", 4) + std::string(64, '\0')}});
}

Json fabric_mod(const std::string& id, const std::string& name, const std::string& version, const std::string& minecraft,
                const std::vector<std::string>& requires_) {
  Json depends = Json::object();
  depends["fabricloader"] = ">=0.15.0";
  // An empty version leaves the dependency out. With "1.21.x" and {"fabric-api"}, depends holds
  // fabricloader, minecraft and fabric-api.
  if (!minecraft.empty()) depends["minecraft"] = minecraft;
  for (const auto& other : requires_) depends[other] = "*";
  return Json{{"schemaVersion", 1}, {"id", id}, {"name", name}, {"version", version}, {"depends", std::move(depends)}};
}

std::string jar_with_bad_checksum(const Json& fabric_mod_json) {
  // The leading space gives a byte that can be altered without changing the JSON's meaning.
  // Storing the entry uncompressed is what lets find() locate the text in the archive.
  std::string text = " " + write_json_compact(fabric_mod_json);
  std::string jar = zip_of({ZipEntry{"fabric.mod.json", text, true}});
  auto at = jar.find(text);
  if (at == std::string::npos) throw std::runtime_error("jar_with_bad_checksum: content not found");
  jar[at] = '\t';  // still the same JSON, another checksum
  return jar;
}

std::string jar_with_encrypted_entry(const Json& fabric_mod_json) {
  return write_zip({ZipEntry{"fabric.mod.json", write_json_compact(fabric_mod_json)}}, "zip:encryption=zipcrypt", "secret");
}

}  // namespace orvelle::testkit
