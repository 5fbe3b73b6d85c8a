/*
 * Keeps one process-wide hook and asks it at each named point. Without ORVELLE_TEST_HOOKS, setting
 * a hook does nothing and fault_point reports success.
 */
#include "updater/fault_points.hpp"

namespace orvelle {
#ifdef ORVELLE_TEST_HOOKS
namespace {

FaultHook& hook() {
  static FaultHook installed;
  return installed;
}

}  // namespace
#endif

void set_fault_hook([[maybe_unused]] FaultHook h) {
#ifdef ORVELLE_TEST_HOOKS
  hook() = std::move(h);
#endif
}

std::error_code fault_point([[maybe_unused]] std::string_view point) {
#ifdef ORVELLE_TEST_HOOKS
  if (hook()) return hook()(point);
#endif
  return {};
}

}  // namespace orvelle
