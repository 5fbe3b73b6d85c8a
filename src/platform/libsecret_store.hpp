// SecretStore over the Secret Service (gnome-keyring, KWallet) through libsecret.
#pragma once
#include <chrono>

#include "platform/secret_store.hpp"

namespace orvelle {

class LibsecretStore : public SecretStore {
 public:
  // A call gives up after its limit, as a stuck daemon would otherwise block for 25-50 s.
  // Store and lookup may wait on an unlock prompt the desktop shows, so they get longer.
  explicit LibsecretStore(std::chrono::milliseconds limit = std::chrono::seconds(20),
                          std::chrono::milliseconds prompt_limit = std::chrono::seconds(120))
      : limit_(limit), prompt_limit_(prompt_limit) {}

  std::expected<std::optional<std::string>, std::string> lookup(std::string_view service,
                                                                std::string_view account) override;
  std::expected<bool, std::string> contains(std::string_view service, std::string_view account) override;
  std::expected<void, std::string> store(std::string_view service, std::string_view account,
                                         std::string_view secret) override;
  std::expected<void, std::string> remove(std::string_view service, std::string_view account) override;

 private:
  std::chrono::milliseconds limit_;
  std::chrono::milliseconds prompt_limit_;
};

}  // namespace orvelle
