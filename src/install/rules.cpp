/*
 * Decides whether a rule list admits its entry on a host, and joins the argument lists of two
 * version documents. A list is searched from its end, so the last rule whose conditions hold gives
 * the answer. The joined arguments are copied without their rules being evaluated.
 */
#include "install/rules.hpp"

#include <algorithm>
#include <ranges>

namespace orvelle {
namespace {

bool os_holds(const OsRule& os, const HostProfile& host) {
  if (os.name && *os.name != host.os_name) return false;
  if (os.arch && std::ranges::find(host.arch_names, *os.arch) == host.arch_names.end()) return false;
  // The bounds are free texts never compared: only an upper bound alone excludes.
  if (os.versionRange && os.versionRange->max && !os.versionRange->min) return false;
  return true;
}

// A feature absent from the table counts as false, so a rule that wants a feature to be false
// holds when it was never set.
bool features_hold(const std::map<std::string, bool>& wanted, const FeatureTable& features) {
  return std::ranges::all_of(wanted, [&](const auto& entry) {
    auto it = features.find(entry.first);
    bool value = it != features.end() && it->second;
    return value == entry.second;
  });
}

bool rule_holds(const Rule& rule, const FeatureTable& features, const HostProfile& host) {
  if (rule.os && !os_holds(*rule.os, host)) return false;
  if (rule.features && !features_hold(*rule.features, features)) return false;
  return true;
}

std::vector<Argument> concatenated(const std::vector<Argument>& first, const std::vector<Argument>& second) {
  std::vector<Argument> out;
  out.reserve(first.size() + second.size());
  out.insert(out.end(), first.begin(), first.end());
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

}  // namespace

bool rules_allow(const std::vector<Rule>& rules, const FeatureTable& features, const HostProfile& host) {
  if (rules.empty()) return true;
  // With "allow" followed by "disallow on one system", that system meets the second rule first and
  // is refused; any other skips it and is allowed by the first.
  for (const Rule& rule : std::views::reverse(rules))
    if (rule_holds(rule, features, host)) return rule.action == "allow";
  // A list that is not empty refuses when none of its rules holds.
  return false;
}

CombinedArguments combine_arguments(const VersionJson& minecraft, const VersionJson& fabric) {
  return {concatenated(minecraft.arguments.game, fabric.arguments.game),
          concatenated(minecraft.arguments.jvm, fabric.arguments.jvm), minecraft.arguments.default_user_jvm};
}

}  // namespace orvelle
