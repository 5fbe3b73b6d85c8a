// The desktop's credential store, one secret per (service, account) pair.
#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace orvelle {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The secret, nullopt when no item exists. The error is the store's description.
  virtual std::expected<std::optional<std::string>, std::string> lookup(std::string_view service,
                                                                        std::string_view account) = 0;
  // Whether an item exists, readable or not (a locked keyring hides secrets from lookup
  // but not items from a search), without unlocking anything.
  virtual std::expected<bool, std::string> contains(std::string_view service, std::string_view account) = 0;
  // Creates the item or replaces its secret.
  virtual std::expected<void, std::string> store(std::string_view service, std::string_view account,
                                                 std::string_view secret) = 0;
  // Removing an item that does not exist succeeds.
  virtual std::expected<void, std::string> remove(std::string_view service, std::string_view account) = 0;
};

}  // namespace orvelle
