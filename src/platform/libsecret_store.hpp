// SecretStore over the Secret Service (gnome-keyring, KWallet) through libsecret.
#pragma once
#include <chrono>

#include "platform/secret_store.hpp"

namespace orvelle {

class LibsecretStore : public SecretStore {
 public:
  // Every call gives up after `limit`: a stuck daemon would otherwise block for 25-50 s.
  // The limit leaves time for an unlock prompt the desktop may show on a store.
  explicit LibsecretStore(std::chrono::milliseconds limit = std::chrono::seconds(20)) : limit_(limit) {}

  std::expected<std::optional<std::string>, std::string> lookup(std::string_view service,
                                                                std::string_view account) override;
  std::expected<bool, std::string> contains(std::string_view service, std::string_view account) override;
  std::expected<void, std::string> store(std::string_view service, std::string_view account,
                                         std::string_view secret) override;
  std::expected<void, std::string> remove(std::string_view service, std::string_view account) override;

 private:
  std::chrono::milliseconds limit_;
};

}  // namespace orvelle
