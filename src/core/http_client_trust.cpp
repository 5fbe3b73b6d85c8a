#include "core/http_client_trust.hpp"

#include <curl/curl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <mutex>
#include <optional>
#include <string>

#include "core/build_settings.hpp"
#include "platform/file_read.hpp"

namespace orvelle {
namespace {

// Where this libcurl looks for the system's CAs by default.
struct SystemCaPlaces {
  std::optional<std::string> bundle;
  std::optional<std::string> folder;
};

SystemCaPlaces system_ca_places() {
  SystemCaPlaces places;
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return places;
  char* value = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &value) == CURLE_OK && value != nullptr) places.bundle = value;
  value = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_CAPATH, &value) == CURLE_OK && value != nullptr) places.folder = value;
  curl_easy_cleanup(easy);
  return places;
}

TrustStore build_store(const std::optional<std::string>& extra_file) {
  static const SystemCaPlaces system = system_ca_places();
  TrustStore store(X509_STORE_new(), &X509_STORE_free);
  if (!store) return store;
  // A missing or unreadable place only leaves its certificates out, as libcurl does.
  if (system.bundle) X509_STORE_load_file(store.get(), system.bundle->c_str());
  if (system.folder) X509_STORE_load_path(store.get(), system.folder->c_str());
  if (extra_file) X509_STORE_load_file(store.get(), extra_file->c_str());
  // The flags libcurl sets on the store it would have built: trusted issuers first (servers
  // send stale intermediates), and an intermediate in the store is an anchor.
  X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  return store;
}

}  // namespace

TrustStore shared_trust_store() {
  static std::mutex lock;
  static TrustStore store;
  static std::string built_for;  // the test CA's bytes the store holds
  std::optional<std::string> extra_file;
  std::string extra;
#ifdef ORVELLE_TEST_HOOKS
  extra_file = settings_of_build::test_ca_file();
  if (extra_file) extra = read_whole_file(*extra_file).value_or("");
#endif
  std::lock_guard guard(lock);
  if (!store || extra != built_for) {
    store = build_store(extra_file);
    built_for = std::move(extra);
  }
  return store;
}

}  // namespace orvelle
