#include "kit/memory_secret_store.hpp"

namespace orvelle::testkit {

std::expected<std::optional<std::string>, std::string> MemorySecretStore::lookup(std::string_view service,
                                                                                 std::string_view account) {
  std::lock_guard lock(lock_);
  if (fail_lookups_) return std::unexpected(std::string(kMemoryStoreRefusal));
  auto it = items_.find({std::string(service), std::string(account)});
  if (it == items_.end() || hide_secrets_) return std::optional<std::string>{};
  return std::optional<std::string>(it->second);
}

std::expected<bool, std::string> MemorySecretStore::contains(std::string_view service, std::string_view account) {
  std::lock_guard lock(lock_);
  if (fail_lookups_) return std::unexpected(std::string(kMemoryStoreRefusal));
  return items_.contains({std::string(service), std::string(account)});
}

std::expected<void, std::string> MemorySecretStore::store(std::string_view service, std::string_view account,
                                                          std::string_view secret) {
  std::lock_guard lock(lock_);
  if (fail_stores_) return std::unexpected(std::string(kMemoryStoreRefusal));
  items_[{std::string(service), std::string(account)}] = std::string(secret);
  return {};
}

std::expected<void, std::string> MemorySecretStore::remove(std::string_view service, std::string_view account) {
  std::lock_guard lock(lock_);
  if (fail_stores_) return std::unexpected(std::string(kMemoryStoreRefusal));
  items_.erase({std::string(service), std::string(account)});
  return {};
}

void MemorySecretStore::fail_stores(bool fail) {
  std::lock_guard lock(lock_);
  fail_stores_ = fail;
}

void MemorySecretStore::fail_lookups(bool fail) {
  std::lock_guard lock(lock_);
  fail_lookups_ = fail;
}

void MemorySecretStore::hide_secrets(bool hide) {
  std::lock_guard lock(lock_);
  hide_secrets_ = hide;
}

std::map<std::pair<std::string, std::string>, std::string> MemorySecretStore::items() const {
  std::lock_guard lock(lock_);
  return items_;
}

}  // namespace orvelle::testkit
