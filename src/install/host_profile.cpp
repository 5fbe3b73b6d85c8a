/*
 * Holds the Linux and macOS profiles and hands out one shared Linux profile, built on first use.
 */
#include "install/host_profile.hpp"

namespace orvelle {

HostProfile linux_host_profile() { return {"linux", {"x86_64", "amd64"}, "linux"}; }

HostProfile macos_host_profile() { return {"osx", {"x86_64", "amd64"}, "mac-os"}; }

const HostProfile& this_host() {
  static const HostProfile host = linux_host_profile();
  return host;
}

}  // namespace orvelle
