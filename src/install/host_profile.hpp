// The system as the version documents' rules and the runtime catalogue see it. Linux in
// this build; the profile stays a parameter so other systems' tables can be checked too.
#pragma once
#include <string>
#include <vector>

namespace orvelle {

struct HostProfile {
  std::string os_name;                  // a rule's `os.name` must equal it
  std::vector<std::string> arch_names;  // a rule's `os.arch` must be one of them
  std::string runtime_platform;         // the key looked up in the Java runtime catalogue
};

HostProfile linux_host_profile();
HostProfile macos_host_profile();
// The profile of the system this build runs on.
const HostProfile& this_host();

}  // namespace orvelle
