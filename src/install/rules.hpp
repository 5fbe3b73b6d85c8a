// Whether a rule list lets its entry apply on this system, and the argument lists the
// launch expands (the version's and the Fabric profile's, conditions kept).
#pragma once
#include <map>
#include <string>
#include <vector>

#include "install/host_profile.hpp"
#include "install/mojang_formats.hpp"

namespace orvelle {

using FeatureTable = std::map<std::string, bool>;

bool rules_allow(const std::vector<Rule>& rules, const FeatureTable& features, const HostProfile& host = this_host());

struct CombinedArguments {
  std::vector<Argument> game;
  std::vector<Argument> jvm;
  std::vector<Argument> default_user_jvm;
};

// Mojang's lists first, then Fabric's; the default user list is Mojang's alone.
CombinedArguments combine_arguments(const VersionJson& minecraft, const VersionJson& fabric);

}  // namespace orvelle
