// An in-memory SecretStore for unit tests, with switches to make it fail like a locked
// or absent keyring.
#pragma once
#include <map>
#include <mutex>
#include <utility>

#include "platform/secret_store.hpp"

namespace orvelle::testkit {

class MemorySecretStore : public SecretStore {
 public:
  std::expected<std::optional<std::string>, std::string> lookup(std::string_view service,
                                                                std::string_view account) override;
  std::expected<bool, std::string> contains(std::string_view service, std::string_view account) override;
  std::expected<void, std::string> store(std::string_view service, std::string_view account,
                                         std::string_view secret) override;
  std::expected<void, std::string> remove(std::string_view service, std::string_view account) override;

  // Test switches: each failing call answers this error text.
  void fail_stores(bool fail);
  void fail_lookups(bool fail);
  // Like a locked Secret Service: lookups find no secret, without an error, while the
  // items still exist (and `contains` still sees them).
  void hide_secrets(bool hide);

  std::map<std::pair<std::string, std::string>, std::string> items() const;

 private:
  mutable std::mutex lock_;
  std::map<std::pair<std::string, std::string>, std::string> items_;
  bool fail_stores_ = false;
  bool fail_lookups_ = false;
  bool hide_secrets_ = false;
};

inline constexpr const char* kMemoryStoreRefusal = "le trousseau est verrouillé";

}  // namespace orvelle::testkit
